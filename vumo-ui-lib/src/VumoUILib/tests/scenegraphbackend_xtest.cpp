#include <VumoUILib/scenegraphbackend.h>

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

namespace {

TEST(SceneGraphBackendTest, RenderersOnTheProcessorAreToldFromGraphicsCards)
{
    const struct {
        const char *renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        // A card whose driver compiles with LLVM too.
        {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(scenegraphbackend::isSoftwareRenderer(c.renderer), c.software) << c.renderer;
}

// Xvfb's OpenGL is Mesa's rasterizer on the processor.
TEST(SceneGraphBackendXTest, OnTheProcessorsOpenGLAWindowIsDrawnByTheSoftwareSceneGraph)
{
    qunsetenv("QT_QUICK_BACKEND");
    qunsetenv("QMLSCENE_DEVICE");
    EXPECT_TRUE(scenegraphbackend::chooseForThisMachine());

    QQuickWindow window;
    window.resize(120, 80);
    window.setColor(Qt::darkBlue);
    QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
    window.show();
    ASSERT_TRUE(swapped.wait(120000));
    ASSERT_NE(window.rendererInterface(), nullptr);
    EXPECT_EQ(window.rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
}

// A backend the user names is the user's choice, kept even where OpenGL
// runs on the processor: here Qt's own default, OpenGL. Qt takes its scene
// graph once per process, so the window is drawn in a process of its own.
TEST(SceneGraphBackendXTest, ABackendTheUserNamesIsKept)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qputenv("QT_QUICK_BACKEND", "default");
            qunsetenv("QMLSCENE_DEVICE");
            const bool chosen = scenegraphbackend::chooseForThisMachine();
            QQuickWindow window;
            window.resize(120, 80);
            QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
            window.show();
            const bool drawn = swapped.wait(120000) && window.rendererInterface();
            std::fprintf(stderr, "chosen %d, drawn %d, graphics API %d\n", chosen, drawn,
                         drawn ? int(window.rendererInterface()->graphicsApi()) : -1);
            std::fflush(stderr);
            ::_exit(!chosen && drawn && window.rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL
                        ? 0
                        : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
