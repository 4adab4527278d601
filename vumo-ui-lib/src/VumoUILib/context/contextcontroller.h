#pragma once

// The user interface's handle on the search bar's model context; it has no
// behaviour of its own.

#include <QLoggingCategory>
#include <QObject>

class ModelContext;

Q_DECLARE_LOGGING_CATEGORY(contextControllerLogging)

class ContextController : public QObject
{
    Q_OBJECT

public:
    // The model context is not owned and outlives the controller.
    ContextController(ModelContext &modelContext, QObject *parent);

private:
    ModelContext &m_modelContext;
};
