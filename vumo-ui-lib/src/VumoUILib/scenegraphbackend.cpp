#include "scenegraphbackend.h"

#include <QLoggingCategory>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

Q_LOGGING_CATEGORY(sceneGraphBackendLogging, "ch.orlaxe.vumo.vumoui.scenegraphbackend")

namespace scenegraphbackend {

bool isSoftwareRenderer(const QByteArray &renderer)
{
    for (const char *name : {"llvmpipe", "softpipe", "Software Rasterizer"}) {
        if (renderer.contains(name))
            return true;
    }
    return false;
}

namespace {

// The renderer's name, from a context that lives only for the question;
// empty where no context can be made current.
QByteArray openGLRenderer()
{
    QOpenGLContext context;
    if (!context.create())
        return {};
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return {};
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    QByteArray renderer(name ? name : "");
    context.doneCurrent();
    return renderer;
}

} // namespace

bool chooseForThisMachine()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QMLSCENE_DEVICE")) {
        qCDebug(sceneGraphBackendLogging) << "The environment chooses the scene graph:"
                                          << QQuickWindow::sceneGraphBackend();
        return false;
    }
    // On the processor, OpenGL spends seconds compiling and rasterizing the
    // first frame of a window, which the threaded render loop makes the
    // whole application wait for; Qt Quick's own rasterizer draws it at once.
    const QByteArray renderer = openGLRenderer();
    if (!renderer.isEmpty() && !isSoftwareRenderer(renderer)) {
        qCInfo(sceneGraphBackendLogging).noquote() << "Qt Quick draws with OpenGL on" << renderer;
        return false;
    }
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    qCInfo(sceneGraphBackendLogging).noquote()
        << "Qt Quick draws with its software scene graph: OpenGL"
        << (renderer.isEmpty() ? QByteArray("is not available") : "runs on " + renderer);
    return true;
}

} // namespace scenegraphbackend
