#include "shell/render_backend.h"

#include <QLoggingCategory>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <algorithm>
#include <cctype>
#include <cstdlib>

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

}  // namespace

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
  bool user_chose = UserChose();
  std::optional<std::string> renderer;
  if (!user_chose) renderer = ProbeRenderer();
  Choice choice = Decide(user_chose, renderer);
  if (choice == Choice::kSoftware) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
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
