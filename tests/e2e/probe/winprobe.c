/* winprobe: looks at the windows of a running Wine session from outside, so the
 * end-to-end tests can check classes, titles and control texts of the real
 * setup program without touching it.
 *
 *   winprobe windows            every top-level window: hwnd class title visible pid keys,
 *                               keys 1 when the window takes the keyboard's keys now (it is the
 *                               foreground window) or is disabled (it waits under a modal one)
 *   winprobe controls HWND      the child controls of a window: id class enabled checked text
 *   winprobe picture HWND       the client area of the window's first bitmap control, in
 *                               screen coordinates: x y width height
 *   winprobe kill PID           ends a process
 *   winprobe fits HWND ID       whether the text of control ID (a check box) fits its width
 *                               beside the check mark, measured with the dialogs' font
 *                               (8-point MS Sans Serif, as the setup's templates name it):
 *                               "fits" or "cut TEXTWIDTH ROOM"
 *   winprobe textfits HWND ID   whether the whole text of control ID (a static text) fits
 *                               its client area as the static breaks it into lines, with
 *                               the same font, and the control lies inside its window's
 *                               client area: "fits" or "cut NEEDWIDTH NEEDHEIGHT WIDTH
 *                               HEIGHT" or "outside"
 *   winprobe fitall HWND        every text control of the window measured against its client
 *                               area with the same font: a static text wrapped at its width
 *                               must fit its height (and no word run past its width), a
 *                               button's text its width within the frame, a check box's
 *                               beside the check mark; one line each: "ID fits" or
 *                               "ID cut WIDTH HEIGHT ROOMWIDTH ROOMHEIGHT"
 *   winprobe waittext HWND ID SUFFIX SECONDS [cancel]
 *                               waits until the text of control ID ends with SUFFIX, looking
 *                               every few milliseconds from inside the session (a probe per
 *                               look takes a third of a second, longer than a moment of a
 *                               busy program lasts); 1 when SECONDS passed first. With
 *                               "cancel" it then sends the window the command Esc gives a
 *                               dialog (IDCANCEL) at once, while the text still shows
 *   winprobe reg KEY VALUE      the text value VALUE of HKEY_LOCAL_MACHINE\KEY (3: no such key or value)
 *   winprobe hold PATH          opens (or creates) the file with no sharing, prints
 *                               "held" and keeps it open until killed, as a running
 *                               program holds its own file
 *   winprobe window CLASS [refuse]
 *                               opens a top-level window of class CLASS, prints "open", and
 *                               runs until the window is closed: with "refuse" it ignores
 *                               WM_CLOSE (as a program whose user answers "Cancel" to its
 *                               question about saving), so only a kill ends it; exit status 0
 *   winprobe processes          every process: pid executable
 *   winprobe starts KEY VALUE   the program the command in the text value VALUE of
 *                               HKEY_LOCAL_MACHINE\KEY starts, as the system's program list
 *                               starts it (CreateProcess with no program name): its path;
 *                               the process is made suspended and ended unrun
 *   winprobe load NAME          loads a library by the name given, as a program that
 *                               leaves the search order to the system would; prints
 *                               "loaded" or "failed"
 *   winprobe icon PATH INDEX    the large icon INDEX of the program at PATH as the shell
 *                               extracts it (ExtractIconEx), drawn 32x32: one line per row,
 *                               32 tab-separated pixels, each "rrggbb" or "-" where the icon
 *                               is transparent (3: the file has no such icon)
 *
 * Texts are UTF-8 (the probe's manifest makes it its code page), printed with \n, \t
 * and \\ escaped so that each record is one line.
 * Exit status: 0 done (an empty list included), 3 the window, process, key or value
 * named is not there (it may just have gone), 1 anything else failed, 2 usage. A
 * caller can thus tell "nothing there" from "could not look". */
#include <windows.h>
#include <tlhelp32.h>
#include <stdio.h>
#include <stdlib.h>

#define EXIT_NOT_THERE 3

static void PrintEscaped(const char* text) {
  for (; *text; ++text) {
    if (*text == '\n') fputs("\\n", stdout);
    else if (*text == '\r') fputs("\\r", stdout);
    else if (*text == '\t') fputs("\\t", stdout);
    else if (*text == '\\') fputs("\\\\", stdout);
    else putchar(*text);
  }
}

/* Texts are read wide and printed as UTF-8: Wine's ANSI WM_GETTEXT across processes
 * cuts a text of multi-byte characters after as many bytes as it has characters. */
static void WideToUtf8(const WCHAR* wide, char* out, int size) {
  if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, size, NULL, NULL) == 0) out[0] = '\0';
}

static BOOL CALLBACK PrintTopLevel(HWND window, LPARAM unused) {
  char className[256] = "", title[3072] = "";
  WCHAR wide[1024] = L"";
  DWORD pid = 0;
  (void)unused;
  GetClassNameA(window, className, sizeof className);
  GetWindowTextW(window, wide, 1024);
  WideToUtf8(wide, title, sizeof title);
  GetWindowThreadProcessId(window, &pid);
  printf("%lu\t%s\t", (unsigned long)(ULONG_PTR)window, className);
  PrintEscaped(title);
  printf("\t%d\t%lu\t%d\n", IsWindowVisible(window) ? 1 : 0, (unsigned long)pid,
         GetForegroundWindow() == window || !IsWindowEnabled(window) ? 1 : 0);
  return TRUE;
}

static BOOL CALLBACK PrintChild(HWND control, LPARAM unused) {
  char className[256] = "", text[6144] = "";
  WCHAR wide[2048] = L"";
  int checked = -1;
  (void)unused;
  GetClassNameA(control, className, sizeof className);
  /* WM_GETTEXT works across processes for standard controls. */
  SendMessageTimeoutW(control, WM_GETTEXT, 2048, (LPARAM)wide, SMTO_ABORTIFHUNG, 2000, NULL);
  WideToUtf8(wide, text, sizeof text);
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

static int refuseClose;

static LRESULT CALLBACK ProductWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE && refuseClose) return 0;
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(window, message, wParam, lParam);
}

/* Draws the icon on black and on white: a pixel that comes out the same on both is the
 * icon's own, one that differs is where its mask lets the background through. */
static int PrintIcon(const char* path, int index) {
  HICON icon = NULL;
  BITMAPINFO info;
  DWORD* pixels[2];
  HBITMAP bitmaps[2];
  HDC dc = CreateCompatibleDC(NULL);
  int k, x, y;
  /* Looked up when asked for, not imported: an import would load shell32 at the start of
   * every look, and the library-search tests run the probe beside planted copies of it. */
  typedef UINT(WINAPI * ExtractIconsFunction)(LPCSTR, int, HICON*, HICON*, UINT);
  const HMODULE shell = LoadLibraryA("shell32.dll");
  const ExtractIconsFunction extract =
      shell != NULL ? (ExtractIconsFunction)(void (*)(void))GetProcAddress(shell, "ExtractIconExA") : NULL;
  if (extract == NULL) return 1;
  if (extract(path, index, &icon, NULL, 1) != 1 || icon == NULL) return EXIT_NOT_THERE;
  ZeroMemory(&info, sizeof info);
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = 32;
  info.bmiHeader.biHeight = -32; /* top-down */
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  for (k = 0; k < 2; ++k) {
    HGDIOBJ old;
    bitmaps[k] = CreateDIBSection(dc, &info, DIB_RGB_COLORS, (void**)&pixels[k], NULL, 0);
    if (bitmaps[k] == NULL) return 1;
    FillMemory(pixels[k], 32 * 32 * 4, k == 0 ? 0x00 : 0xFF);
    old = SelectObject(dc, bitmaps[k]);
    if (!DrawIconEx(dc, 0, 0, icon, 32, 32, 0, NULL, DI_NORMAL)) return 1;
    GdiFlush();
    SelectObject(dc, old);
  }
  for (y = 0; y < 32; ++y) {
    for (x = 0; x < 32; ++x) {
      DWORD onBlack = pixels[0][y * 32 + x] & 0xFFFFFF, onWhite = pixels[1][y * 32 + x] & 0xFFFFFF;
      if (onBlack == onWhite) printf("%s%06lx", x ? "\t" : "", (unsigned long)onBlack);
      else printf("%s-", x ? "\t" : "");
    }
    printf("\n");
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "windows") == 0) {
    return EnumWindows(PrintTopLevel, 0) ? 0 : 1;
  }
  if (argc >= 3 && strcmp(argv[1], "controls") == 0) {
    HWND window = (HWND)(ULONG_PTR)strtoul(argv[2], NULL, 10);
    if (!IsWindow(window)) return EXIT_NOT_THERE;
    EnumChildWindows(window, PrintChild, 0);
    /* Gone while its controls were listed: the list may be short. */
    return IsWindow(window) ? 0 : EXIT_NOT_THERE;
  }
  if (argc >= 6 && strcmp(argv[1], "waittext") == 0) {
    HWND window = (HWND)(ULONG_PTR)strtoul(argv[2], NULL, 10);
    const size_t suffix = strlen(argv[4]);
    const DWORD end = GetTickCount() + (DWORD)atoi(argv[5]) * 1000;
    char text[1024];
    while ((LONG)(end - GetTickCount()) > 0) {
      if (!IsWindow(window)) return EXIT_NOT_THERE;
      const size_t length = (size_t)GetDlgItemTextA(window, atoi(argv[3]), text, sizeof text);
      if (length >= suffix && strcmp(text + length - suffix, argv[4]) == 0) {
        if (argc >= 7 && strcmp(argv[6], "cancel") == 0) {
          PostMessageA(window, WM_COMMAND, IDCANCEL, (LPARAM)GetDlgItem(window, IDCANCEL));
        }
        return 0;
      }
      Sleep(2);
    }
    return 1;
  }
  if (argc >= 3 && strcmp(argv[1], "picture") == 0) {
    HWND window = (HWND)(ULONG_PTR)strtoul(argv[2], NULL, 10), picture = NULL;
    RECT client;
    POINT origin = {0, 0};
    if (!IsWindow(window)) return EXIT_NOT_THERE;
    EnumChildWindows(window, FindPicture, (LPARAM)&picture);
    if (picture == NULL || !GetClientRect(picture, &client) || !ClientToScreen(picture, &origin)) return 1;
    printf("%ld %ld %ld %ld\n", origin.x, origin.y, client.right, client.bottom);
    return 0;
  }
  if (argc >= 3 && strcmp(argv[1], "kill") == 0) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, (DWORD)strtoul(argv[2], NULL, 10));
    BOOL ended;
    if (process == NULL) return GetLastError() == ERROR_INVALID_PARAMETER ? EXIT_NOT_THERE : 1;
    ended = TerminateProcess(process, 9);
    CloseHandle(process);
    return ended ? 0 : 1;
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
  if (argc >= 4 && strcmp(argv[1], "textfits") == 0) {
    HWND window = (HWND)(ULONG_PTR)strtoul(argv[2], NULL, 10);
    HWND control = GetDlgItem(window, atoi(argv[3]));
    static WCHAR text[8192];
    RECT client, need, area, at;
    HDC dc;
    HGDIOBJ previous;
    HFONT font;
    if (control == NULL) return EXIT_NOT_THERE;
    GetWindowTextW(control, text, 8192);
    GetClientRect(control, &client);
    need = client;
    need.bottom = 0;
    dc = GetDC(control);
    font = CreateFontA(-MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET,
                       0, 0, 0, 0, "MS Sans Serif");
    previous = SelectObject(dc, font);
    DrawTextW(dc, text, -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL);
    SelectObject(dc, previous);
    DeleteObject(font);
    ReleaseDC(control, dc);
    GetClientRect(window, &area);
    GetWindowRect(control, &at);
    MapWindowPoints(NULL, window, (POINT*)&at, 2);
    if (at.left < 0 || at.top < 0 || at.right > area.right || at.bottom > area.bottom) puts("outside");
    else if (need.right <= client.right && need.bottom <= client.bottom) puts("fits");
    else printf("cut %ld %ld %ld %ld\n", need.right, need.bottom, client.right, client.bottom);
    return 0;
  }
  if (argc >= 3 && strcmp(argv[1], "fitall") == 0) {
    HWND window = (HWND)(ULONG_PTR)strtoul(argv[2], NULL, 10);
    HWND child;
    if (!IsWindow(window)) return EXIT_NOT_THERE;
    for (child = GetWindow(window, GW_CHILD); child != NULL; child = GetWindow(child, GW_HWNDNEXT)) {
      WCHAR text[1024] = L"";
      char cls[64] = "";
      RECT client, need = {0, 0, 0, 0};
      LONG style = GetWindowLongA(child, GWL_STYLE);
      long room;
      HDC dc;
      HFONT font;
      HGDIOBJ previous;
      int kind;  /* 0 static text, 1 push button, 2 check box */
      GetClassNameA(child, cls, sizeof cls);
      if (lstrcmpiA(cls, "Static") == 0 && (style & SS_TYPEMASK) == SS_LEFT) kind = 0;
      else if (lstrcmpiA(cls, "Button") == 0 && ((style & 0xF) == BS_PUSHBUTTON || (style & 0xF) == BS_DEFPUSHBUTTON)) kind = 1;
      else if (lstrcmpiA(cls, "Button") == 0 && (style & 0xF) == BS_AUTOCHECKBOX) kind = 2;
      else continue;
      if (GetWindowTextW(child, text, 1024) == 0) continue;
      GetClientRect(child, &client);
      dc = GetDC(child);
      font = CreateFontA(-MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET,
                         0, 0, 0, 0, "MS Sans Serif");
      previous = SelectObject(dc, font);
      room = client.right;
      if (kind == 0) {
        need.right = client.right;
        DrawTextW(dc, text, -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
      } else {
        SIZE size = {0, 0};
        GetTextExtentPoint32W(dc, text, lstrlenW(text), &size);
        need.right = size.cx;
        need.bottom = size.cy;
        room = kind == 1 ? client.right - 4 * GetSystemMetrics(SM_CXEDGE)
                         : client.right - GetSystemMetrics(SM_CXMENUCHECK) - 2 * GetSystemMetrics(SM_CXEDGE);
      }
      SelectObject(dc, previous);
      DeleteObject(font);
      ReleaseDC(child, dc);
      if (need.right <= room && need.bottom <= client.bottom) printf("%d fits\n", GetDlgCtrlID(child));
      else printf("%d cut %ld %ld %ld %ld\n", GetDlgCtrlID(child), need.right, need.bottom, room, client.bottom);
    }
    return 0;
  }
  if (argc >= 4 && strcmp(argv[1], "reg") == 0) {
    char value[2048] = "";
    DWORD size = sizeof value - 1, type = 0;
    HKEY key;
    LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, argv[2], 0, KEY_QUERY_VALUE, &key);
    if (status == ERROR_SUCCESS) {
      status = RegQueryValueExA(key, argv[3], NULL, &type, (BYTE*)value, &size);
      RegCloseKey(key);
    }
    if (status == ERROR_FILE_NOT_FOUND) return EXIT_NOT_THERE;
    if (status != ERROR_SUCCESS || type != REG_SZ) return 1;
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
  if (argc >= 3 && strcmp(argv[1], "window") == 0) {
    WNDCLASSA windowClass;
    MSG message;
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.lpfnWndProc = ProductWindowProc;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = argv[2];
    refuseClose = argc >= 4 && strcmp(argv[3], "refuse") == 0;
    if (!RegisterClassA(&windowClass) ||
        !CreateWindowA(argv[2], argv[2], WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100, NULL, NULL,
                       windowClass.hInstance, NULL)) {
      return 1;
    }
    puts("open");
    fflush(stdout);
    while (GetMessageA(&message, NULL, 0, 0) > 0) DispatchMessageA(&message);
    return 0;
  }
  if (argc >= 2 && strcmp(argv[1], "processes") == 0) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry;
    BOOL more;
    if (snapshot == INVALID_HANDLE_VALUE) return 1;
    entry.dwSize = sizeof entry;
    for (more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
      printf("%lu\t", (unsigned long)entry.th32ProcessID);
      PrintEscaped(entry.szExeFile);
      putchar('\n');
    }
    CloseHandle(snapshot);
    /* The list holds this probe at least. */
    return GetLastError() == ERROR_NO_MORE_FILES ? 0 : 1;
  }
  if (argc >= 4 && strcmp(argv[1], "starts") == 0) {
    char command[2048] = "", image[MAX_PATH] = "";
    DWORD size = sizeof command - 1, type = 0, length = sizeof image;
    HKEY key;
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, argv[2], 0, KEY_QUERY_VALUE, &key);
    if (status == ERROR_SUCCESS) {
      status = RegQueryValueExA(key, argv[3], NULL, &type, (BYTE*)command, &size);
      RegCloseKey(key);
    }
    if (status == ERROR_FILE_NOT_FOUND) return EXIT_NOT_THERE;
    if (status != ERROR_SUCCESS || type != REG_SZ) return 1;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, CREATE_SUSPENDED, NULL, NULL, &startup, &process)) return 1;
    if (!QueryFullProcessImageNameA(process.hProcess, 0, image, &length)) lstrcpyA(image, "?");
    TerminateProcess(process.hProcess, 0);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    PrintEscaped(image);
    putchar('\n');
    return 0;
  }
  if (argc >= 3 && strcmp(argv[1], "load") == 0) {
    puts(LoadLibraryA(argv[2]) != NULL ? "loaded" : "failed");
    return 0;
  }
  if (argc >= 4 && strcmp(argv[1], "icon") == 0) return PrintIcon(argv[2], atoi(argv[3]));
  fprintf(stderr, "usage: winprobe windows | controls HWND | waittext HWND ID SUFFIX SECONDS [cancel] | picture HWND | kill PID | fits HWND ID | fitall HWND | reg KEY VALUE | hold PATH | window CLASS [refuse] | processes | starts KEY VALUE | load NAME | icon PATH INDEX\n");
  return 2;
}
