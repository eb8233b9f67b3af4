/* DemoPaint: the small product that the demo installer installs.
 *
 * It opens one window of class "DemoPaintMain" with a painted picture, and leaves a trace of every
 * start in C:\DemoPaint-started.txt (one line with its full command line), so that tests can tell
 * that the installer started it and with which arguments.
 *
 * Arguments:
 *   /tray      start minimised (the arguments of the Startup shortcut)
 *   /stubborn  ignore WM_QUIT, as a program that does not want to quit would; the window then only
 *              goes away with WM_CLOSE, the request the installer sends. Tests of the installer's
 *              "close the running product" step use it.
 */
#include <windows.h>

#include <string.h>

static const char kClassName[] = "DemoPaintMain";
static const char kTitle[] = "Demo Paint";
static const char kTracePath[] = "C:\\DemoPaint-started.txt";

static int windowDestroyed;

/* Whether the command line holds the argument as a whole word, ignoring case. */
static int HasArgument(const char* commandLine, const char* argument) {
  size_t length = strlen(argument);
  size_t total = strlen(commandLine);
  size_t i;
  for (i = 0; i + length <= total; ++i) {
    const char* p = commandLine + i;
    char before = i == 0 ? ' ' : p[-1];
    char after = p[length];
    if ((before == ' ' || before == '\t' || before == '"') &&
        (after == '\0' || after == ' ' || after == '\t' || after == '"') &&
        CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, p, (int)length, argument, (int)length) == CSTR_EQUAL) {
      return 1;
    }
  }
  return 0;
}

/* Appends the command line to the trace file; a failure only loses the trace. */
static void RecordStart(void) {
  const char* line = GetCommandLineA();
  DWORD written;
  HANDLE file = CreateFileA(kTracePath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return;
  (void)WriteFile(file, line, (DWORD)strlen(line), &written, NULL);
  (void)WriteFile(file, "\r\n", 2, &written, NULL);
  CloseHandle(file);
}

static void FillRectColour(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  RECT rect = {left, top, right, bottom};
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

/* A little landscape: sky, sun, hills and a house, scaled to the client area. */
static void PaintPicture(HWND window, HDC dc) {
  RECT client;
  int w, h, horizon;
  HBRUSH brush, oldBrush;
  HPEN pen, oldPen;
  POINT roof[3];
  POINT hill[4];
  GetClientRect(window, &client);
  w = client.right;
  h = client.bottom;
  horizon = h * 3 / 5;

  FillRectColour(dc, 0, 0, w, horizon, RGB(0xB4, 0xD4, 0xF0));
  FillRectColour(dc, 0, horizon, w, h, RGB(0x6C, 0xA8, 0x5A));

  pen = CreatePen(PS_SOLID, 1, RGB(0x40, 0x40, 0x40));
  oldPen = (HPEN)SelectObject(dc, pen);

  brush = CreateSolidBrush(RGB(0xEE, 0x8A, 0x2C));
  oldBrush = (HBRUSH)SelectObject(dc, brush);
  Ellipse(dc, w * 3 / 4 - h / 10, h / 8, w * 3 / 4 + h / 10, h / 8 + h / 5);
  SelectObject(dc, oldBrush);
  DeleteObject(brush);

  brush = CreateSolidBrush(RGB(0x4E, 0x8A, 0x44));
  oldBrush = (HBRUSH)SelectObject(dc, brush);
  hill[0].x = 0;         hill[0].y = horizon;
  hill[1].x = w / 4;     hill[1].y = horizon - h / 6;
  hill[2].x = w / 2;     hill[2].y = horizon;
  hill[3].x = 0;         hill[3].y = horizon;
  Polygon(dc, hill, 4);
  SelectObject(dc, oldBrush);
  DeleteObject(brush);

  brush = CreateSolidBrush(RGB(0xF4, 0xE8, 0xD0));
  oldBrush = (HBRUSH)SelectObject(dc, brush);
  Rectangle(dc, w / 2, horizon - h / 5, w / 2 + w / 5, horizon + h / 20);
  SelectObject(dc, oldBrush);
  DeleteObject(brush);

  brush = CreateSolidBrush(RGB(0xB0, 0x3A, 0x2E));
  oldBrush = (HBRUSH)SelectObject(dc, brush);
  roof[0].x = w / 2 - w / 40;        roof[0].y = horizon - h / 5;
  roof[1].x = w / 2 + w / 10;        roof[1].y = horizon - h / 3;
  roof[2].x = w / 2 + w / 5 + w / 40; roof[2].y = horizon - h / 5;
  Polygon(dc, roof, 3);
  SelectObject(dc, oldBrush);
  DeleteObject(brush);

  SelectObject(dc, oldPen);
  DeleteObject(pen);

  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0x1D, 0x35, 0x57));
  TextOutA(dc, 12, 10, "Demo Paint 2.1", 14);
}

static LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      PaintPicture(window, dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  /* the picture covers the whole client area */
    case WM_SIZE:
      InvalidateRect(window, NULL, FALSE);
      return 0;
    case WM_DESTROY:
      windowDestroyed = 1;
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand) {
  WNDCLASSA windowClass;
  HWND window;
  MSG message;
  int stubborn;
  (void)previous;

  RecordStart();
  stubborn = HasArgument(commandLine, "/stubborn");
  if (HasArgument(commandLine, "/tray")) showCommand = SW_SHOWMINNOACTIVE;

  memset(&windowClass, 0, sizeof windowClass);
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIcon(NULL, IDI_APPLICATION);
  windowClass.hCursor = LoadCursor(NULL, IDC_ARROW);
  windowClass.lpszClassName = kClassName;
  if (!RegisterClassA(&windowClass)) return 1;

  window = CreateWindowA(kClassName, kTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 480, 360, NULL,
                         NULL, instance, NULL);
  if (!window) return 1;
  ShowWindow(window, showCommand);
  UpdateWindow(window);

  for (;;) {
    BOOL result = GetMessageA(&message, NULL, 0, 0);
    if (result == -1) break;
    if (result == 0) {
      /* WM_QUIT: posted by our own WM_DESTROY, or by another program asking us to quit. */
      if (stubborn && !windowDestroyed) continue;
      break;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return (int)message.wParam;
}
