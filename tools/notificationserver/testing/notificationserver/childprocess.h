#pragma once

#include <QProcess>

namespace notificationserver {

// A process that ends with the test that started it, even when the test
// crashes, so no bus or server is left behind.
class ChildProcess : public QProcess
{
protected:
    void setupChildProcess() override;
};

} // namespace notificationserver
