/*
 * Lets a connected signal end the application through Qt's static quit.
 */
#include "quitpropagationhandler.h"

#include <QCoreApplication>

void QuitPropagationHandler::propagateQuit()
{
    QCoreApplication::quit();
}
