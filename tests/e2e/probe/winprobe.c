/* winprobe: looks at the windows of a running Wine session from outside, so the
 * end-to-end tests can check classes, titles and control texts of the real
 * setup program without touching it.
 *
 *   winprobe windows            every top-level window: hwnd class title visible pid
 *   winprobe controls HWND      the child controls of a window: id class enabled checked text
 *   winprobe picture HWND       the client area of the window's first bitmap control, in
 *                               screen coordinates: x y width height
 *   winprobe kill PID           ends a process
 *   winprobe fits HWND ID       whether the text of control ID (a check box) fits its width
 *                               beside the check mark, measured with the dialogs' font
 *                               (8-point MS Sans Serif, as the setup's templates name it):
 *                               "fits" or "cut TEXTWIDTH ROOM"
 *   winprobe reg KEY VALUE      the text value VALUE of HKEY_LOCAL_MACHINE\KEY
 *   winprobe hold PATH          opens (or creates) the file with no sharing, prints
 *                               "held" and keeps it open until killed, as a running
 *                               program holds its own file
 *
 * Texts are UTF-8 (the probe's manifest makes it its code page), printed with \n, \t and \\ escaped so that each record is one line. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

static void PrintEscaped(const char* text) {
  for (; *text; ++text) {
    if (*text == '\n') fputs("\\n", stdout);
    else if (*text == '\r') fputs("\\r", stdout);
    else if (*text == '\t') fputs("\\t", stdout);
    else if (*text == '\\') fputs("\\\\", stdout);
    else putchar(*text);
  }
}

static BOOL CALLBACK PrintTopLevel(HWND window, LPARAM unused) {
  char className[256] = "", title[1024] = "";
  DWORD pid = 0;
  (void)unused;
  GetClassNameA(window, className, sizeof className);
  GetWindowTextA(window, title, sizeof title);
  GetWindowThreadProcessId(window, &pid);
  printf("%lu\t%s\t", (unsigned long)(ULONG_PTR)window, className);
  PrintEscaped(title);
  printf("\t%d\t%lu\n", IsWindowVisible(window) ? 1 : 0, (unsigned long)pid);
  return TRUE;
}

static BOOL CALLBACK PrintChild(HWND control, LPARAM unused) {
  char className[256] = "", text[2048] = "";
  int checked = -1;
  (void)unused;
  GetClassNameA(control, className, sizeof className);
  /* WM_GETTEXT works across processes for standard controls. */
  SendMessageTimeoutA(control, WM_GETTEXT, sizeof text, (LPARAM)text, SMTO_ABORTIFHUNG, 2000, NULL);
  if (lstrcmpiA(className, "Button") == 0) {
    LONG style = GetWindowLongA(control, GWL_STYLE) & BS_TYPEMASK;
    if (style == BS_CHECKBOX || style == BS_AUTOCHECKBOX) {
      checked = (int)SendMessageA(control, BM_GETCHECK, 0, 0);
    }
  }
  printf("%d\t%s\t%d\t%d\t", GetDlgCtrlID(control), className, IsWindowEnabled(control) ? 1 : 0, checked);
  PrintEscaped(text);
  putchar('\n');
  return TRUE;
}

static BOOL CALLBACK FindPicture(HWND control, LPARAM found) {
  char className[256] = "";
  GetClassNameA(control, className, sizeof className);
  if (lstrcmpiA(className, "Static") == 0 && (GetWindowLongA(control, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP) {
    *(HWND*)found = control;
    return FALSE;
  }
  return TRUE;
}

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "windows") == 0) {
    EnumWindows(PrintTopLevel, 0);
    return 0;
  }
  if (argc >= 3 && strcmp(argv[1], "controls") == 0) {
    HWND window = (HWND)(ULONG_PTR)strtoul(argv[2], NULL, 10);
    if (!IsWindow(window)) return 1;
    EnumChildWindows(window, PrintChild, 0);
    return 0;
  }
  if (argc >= 3 && strcmp(argv[1], "picture") == 0) {
    HWND window = (HWND)(ULONG_PTR)strtoul(argv[2], NULL, 10), picture = NULL;
    RECT client;
    POINT origin = {0, 0};
    if (!IsWindow(window)) return 1;
    EnumChildWindows(window, FindPicture, (LPARAM)&picture);
    if (picture == NULL || !GetClientRect(picture, &client) || !ClientToScreen(picture, &origin)) return 1;
    printf("%ld %ld %ld %ld\n", origin.x, origin.y, client.right, client.bottom);
    return 0;
  }
  if (argc >= 3 && strcmp(argv[1], "kill") == 0) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, (DWORD)strtoul(argv[2], NULL, 10));
    if (process == NULL) return 1;
    TerminateProcess(process, 9);
    CloseHandle(process);
    return 0;
  }
  if (argc >= 4 && strcmp(argv[1], "fits") == 0) {
    HWND window = (HWND)(ULONG_PTR)strtoul(argv[2], NULL, 10);
    HWND box = GetDlgItem(window, atoi(argv[3]));
    WCHAR text[1024] = L"";
    RECT client;
    SIZE size = {0, 0};
    HDC dc;
    HGDIOBJ previous;
    HFONT font;
    long room;
    if (box == NULL) return 1;
    GetWindowTextW(box, text, 1024);
    GetClientRect(box, &client);
    dc = GetDC(box);
    /* Font handles do not cross processes: the font the setup's dialog templates name. */
    font = CreateFontA(-MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET,
                       0, 0, 0, 0, "MS Sans Serif");
    previous = SelectObject(dc, font);
    GetTextExtentPoint32W(dc, text, lstrlenW(text), &size);
    SelectObject(dc, previous);
    DeleteObject(font);
    ReleaseDC(box, dc);
    room = client.right - GetSystemMetrics(SM_CXMENUCHECK) - 2 * GetSystemMetrics(SM_CXEDGE);
    if (size.cx <= room) puts("fits");
    else printf("cut %ld %ld\n", size.cx, room);
    return 0;
  }
  if (argc >= 4 && strcmp(argv[1], "reg") == 0) {
    char value[2048] = "";
    DWORD size = sizeof value - 1, type = 0;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, argv[2], 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return 1;
    if (RegQueryValueExA(key, argv[3], NULL, &type, (BYTE*)value, &size) != ERROR_SUCCESS || type != REG_SZ) return 1;
    RegCloseKey(key);
    PrintEscaped(value);
    putchar('\n');
    return 0;
  }
  if (argc >= 3 && strcmp(argv[1], "hold") == 0) {
    HANDLE file = CreateFileA(argv[2], GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return 1;
    puts("held");
    fflush(stdout);
    for (;;) Sleep(1000);
  }
  fprintf(stderr, "usage: winprobe windows | controls HWND | picture HWND | kill PID | fits HWND ID | reg KEY VALUE | hold PATH\n");
  return 2;
}
