#include "shell/render_backend.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#ifdef __linux__
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#endif

namespace tavro {

namespace {

// Off unless asked for (QT_LOGGING_RULES="tavro.render.info=true"): the bench reads it.
Q_LOGGING_CATEGORY(render_log, "tavro.render", QtWarningMsg)

// What Mesa, Chromium's rasteriser and Windows' fallback call themselves.
constexpr std::string_view kSoftwareRenderers[] = {
    "llvmpipe", "softpipe", "swrast", "swiftshader", "software rasterizer", "gdi generic"};

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The renderer of the engine's shared context, made current on an offscreen surface for the
// question; a context of our own only where the engine made none.
std::optional<std::string> ProbeRenderer() {
  QOpenGLContext own;
  QOpenGLContext* context = QOpenGLContext::globalShareContext();
  if (context == nullptr || !context->isValid()) {
    if (!own.create()) return std::nullopt;
    context = &own;
  }
  QOffscreenSurface surface;
  surface.setFormat(context->format());
  surface.create();
  if (!surface.isValid() || !context->makeCurrent(&surface)) return std::nullopt;
  const auto* name = reinterpret_cast<const char*>(context->functions()->glGetString(GL_RENDERER));
  std::string renderer = name != nullptr ? name : "";
  context->doneCurrent();
  return renderer;
}

// What was decided before the application object existed, for Apply() to keep and report.
struct EarlyChoice {
  bool made = false;
  RenderBackend::Choice choice = RenderBackend::Choice::kHardware;
  std::optional<std::string> renderer;
  bool set_gl_integration = false;  // the variable below is ours, not the user's
};
EarlyChoice early;

#ifdef __linux__
// How the probe answers through its pipe.
constexpr std::string_view kRendererAnswer = "renderer ";
constexpr std::string_view kNoOpenGlAnswer = "none";

struct ProbeAnswer {
  bool answered = false;
  std::optional<std::string> renderer;  // nothing: the display has no OpenGL at all
};

bool OnlyThread() {
  std::error_code ignored;
  auto tasks = std::filesystem::directory_iterator("/proc/self/task", ignored);
  return !ignored && std::distance(tasks, std::filesystem::directory_iterator()) == 1;
}

// The probe itself, in the forked copy: an application object of its own, which loads the
// driver there, and one line into the pipe.
[[noreturn]] void AnswerInChild(int answer_fd) {
  int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (quiet >= 0) dup2(quiet, STDERR_FILENO);
  static char name[] = "tavro";
  static char* argv[] = {name, nullptr};
  static int argc = 1;
  QGuiApplication application(argc, argv);
  std::optional<std::string> renderer = ProbeRenderer();
  std::string line =
      renderer ? std::string(kRendererAnswer) + *renderer : std::string(kNoOpenGlAnswer);
  // A name is one line: anything after a line break is not part of it.
  line = line.substr(0, line.find_first_of("\r\n")) + "\n";
  ssize_t ignored = write(answer_fd, line.data(), line.size());
  (void)ignored;
  _exit(0);  // none of the parent's exit handlers: they are the parent's
}

// Asks a forked copy of this process. A copy that fails, hangs past a few seconds or says
// something else is no answer: the caller then asks in this process.
ProbeAnswer AskProbe() {
  ProbeAnswer answer;
  // A fork copies one thread only: with others running, a lock they hold could stay locked.
  if (!OnlyThread()) return answer;
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return answer;
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    AnswerInChild(pipe_ends[1]);
  }
  close(pipe_ends[1]);
  if (child < 0) {
    close(pipe_ends[0]);
    return answer;
  }

  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (output.find('\n') == std::string::npos && output.size() <= 4096) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{pipe_ends[0], POLLIN, 0};
    int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    char buffer[512];
    ssize_t got = read(pipe_ends[0], buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    output.append(buffer, static_cast<size_t>(got));
  }
  close(pipe_ends[0]);
  kill(child, SIGKILL);  // one that has answered is ending anyway; one that hangs ends now
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }

  size_t end = output.find('\n');
  if (end == std::string::npos) return answer;
  std::string line = output.substr(0, end);
  if (line == kNoOpenGlAnswer) {
    answer.answered = true;
  } else if (line.compare(0, kRendererAnswer.size(), kRendererAnswer) == 0) {
    answer.answered = true;
    answer.renderer = line.substr(kRendererAnswer.size());
  }
  return answer;
}

QtMessageHandler previous_handler = nullptr;

void DropExpectedOpenGlWarning(QtMsgType type, const QMessageLogContext& context,
                               const QString& message) {
  // Qt's note that it made no OpenGL context, and the engine's that it therefore draws on the CPU.
  static const QLatin1String expected[] = {
      QLatin1String("QXcbIntegration: Cannot create platform OpenGL context"),
      QLatin1String("No suitable graphics backend found")};
  if (type == QtWarningMsg || type == QtInfoMsg) {
    for (const QLatin1String& start : expected) {
      if (message.startsWith(start)) return;
    }
  }
  // Qt hands back its own default handler when none was installed before.
  previous_handler(type, context, message);
}

bool DrawsThroughX11() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform != nullptr) return std::strncmp(platform, "xcb", 3) == 0;
  return std::getenv("DISPLAY") != nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr;
}
#endif

}  // namespace

bool RenderBackend::ChooseBeforeApplication() {
#ifdef __linux__
  if (QCoreApplication::instance() != nullptr) return false;  // too late: the engine has chosen
  if (UserChose()) {
    early = {true, Choice::kUserChosen, std::nullopt};
    return true;
  }
  if (!DrawsThroughX11()) return false;
  ProbeAnswer answer = AskProbe();
  if (!answer.answered) return false;
  Choice choice = Decide(false, answer.renderer);
  bool set_gl_integration = false;
  if (choice == Choice::kSoftware) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // No OpenGL driver in this process: the engine's shared context is not made. Qt's warning
    // about that and the engine's report of the backends it found say what was chosen here.
    set_gl_integration = std::getenv("QT_XCB_GL_INTEGRATION") == nullptr;
    if (set_gl_integration) setenv("QT_XCB_GL_INTEGRATION", "none", 1);
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    previous_handler = qInstallMessageHandler(DropExpectedOpenGlWarning);
  }
  early = {true, choice, answer.renderer, set_gl_integration};
  return true;
#else
  return false;
#endif
}

bool RenderBackend::IsSoftwareRenderer(std::string_view gl_renderer) {
  std::string lower = Lower(gl_renderer);
  return std::any_of(std::begin(kSoftwareRenderers), std::end(kSoftwareRenderers),
                     [&](std::string_view name) { return lower.find(name) != std::string::npos; });
}

RenderBackend::Choice RenderBackend::Decide(bool user_chose,
                                            const std::optional<std::string>& gl_renderer) {
  if (user_chose) return Choice::kUserChosen;
  // An empty name is a driver that cannot say what it is: trust it no more than none.
  if (!gl_renderer || gl_renderer->empty() || IsSoftwareRenderer(*gl_renderer))
    return Choice::kSoftware;
  return Choice::kHardware;
}

bool RenderBackend::UserChose() {
  for (const char* name : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"}) {
    if (std::getenv(name) != nullptr) return true;
  }
  return false;
}

RenderBackend::Choice RenderBackend::Apply() {
  Choice choice;
  std::optional<std::string> renderer;
  if (early.made) {
    choice = early.choice;
    renderer = early.renderer;
    // Read while the application object was built (the engine's context was asked for then):
    // programs started from here, a file manager for the log folder, get the user's own.
#ifdef __linux__
    if (std::exchange(early.set_gl_integration, false)) unsetenv("QT_XCB_GL_INTEGRATION");
#endif
  } else {
    bool user_chose = UserChose();
    if (!user_chose) renderer = ProbeRenderer();
    choice = Decide(user_chose, renderer);
    if (choice == Choice::kSoftware) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  }
  qCInfo(render_log, "scene graph: %s (OpenGL renderer: %s)", Name(choice),
         renderer ? (renderer->empty() ? "unnamed" : renderer->c_str()) : "none or not asked");
  return choice;
}

const char* RenderBackend::Name(Choice choice) {
  switch (choice) {
    case Choice::kUserChosen:
      return "as set in the environment";
    case Choice::kHardware:
      return "OpenGL";
    case Choice::kSoftware:
      return "software";
  }
  return "";
}

}  // namespace tavro
