#pragma once

#include "basecontroller.h"

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(contextFileGetControllerLogging)
Q_DECLARE_LOGGING_CATEGORY(contextFilePostControllerLogging)

class ContextService;

// Delivers one file of a context: as stored, in Base64 or as a download.
class ContextFileGetController : public BaseController
{
public:
    ContextFileGetController(ContextService &contextService, QString id, QString fileName, bool download,
                             QString desiredFileName)
        : m_contextService(contextService)
        , m_id(std::move(id))
        , m_fileName(std::move(fileName))
        , m_download(download)
        , m_desiredFileName(std::move(desiredFileName))
    {
    }
    void onNewRequest() override;

private:
    void setFileHeaders();

    ContextService &m_contextService;
    QString m_id;
    QString m_fileName;
    bool m_download;
    QString m_desiredFileName;
};

// Takes the files of a multipart upload into a context.
class ContextFilePostController : public BaseController
{
public:
    ContextFilePostController(ContextService &contextService, const QString &id)
        : m_contextService(contextService), m_id(id)
    {
    }
    void onNewRequest() override;

private:
    ContextService &m_contextService;
    QString m_id;
};
