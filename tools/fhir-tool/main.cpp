// fhir-tool: fhir-tool [--compact] [-o OUTPUT] [INPUT]
// Reads a FHIR JSON resource (INPUT or standard input), reads it into the
// model with the reader of its "resourceType" and writes the model back as
// JSON (OUTPUT or standard output).
#include "resourcereader.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTextStream>

#include <exception>

namespace {

enum ExitCode { Ok = 0, UsageError = 1, InputError = 2, UnsupportedType = 3, OutputError = 4 };

int fail(int code, const QString &message)
{
    QTextStream(stderr) << "fhir-tool: " << message << '\n';
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fhir-tool"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Reads a FHIR STU3 JSON resource with the reader of its \"resourceType\" and writes it back.\n"
        "Supported types: %1.").arg(fhirtool::supportedResourceTypes().join(QStringLiteral(", "))));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("input"), QStringLiteral("JSON file to read; standard input when absent or \"-\"."));
    const QCommandLineOption outputOption({QStringLiteral("o"), QStringLiteral("output")},
                                          QStringLiteral("Write to <file> instead of standard output."), QStringLiteral("file"));
    const QCommandLineOption compactOption(QStringLiteral("compact"), QStringLiteral("Write compact JSON."));
    parser.addOption(outputOption);
    parser.addOption(compactOption);
    parser.process(app);

    const QStringList inputs = parser.positionalArguments();
    if (inputs.size() > 1)
        return fail(UsageError, QStringLiteral("only one input file can be given."));
    const QString inputName = inputs.value(0, QStringLiteral("-"));

    QFile input;
    const bool opened = inputName == QLatin1String("-") ? input.open(stdin, QIODevice::ReadOnly)
                                                         : (input.setFileName(inputName), input.open(QIODevice::ReadOnly));
    if (!opened)
        return fail(InputError, QStringLiteral("cannot read %1: %2").arg(inputName, input.errorString()));

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(input.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(InputError, QStringLiteral("%1 is no valid JSON: %2 at offset %3")
                                    .arg(inputName, parseError.errorString()).arg(parseError.offset));
    if (!document.isObject())
        return fail(InputError, QStringLiteral("%1 holds no JSON object.").arg(inputName));

    const QJsonObject source = document.object();
    QByteArray output;
    try {
        QJsonObject written;
        if (!fhirtool::mapResource(source, &written))
            return fail(UnsupportedType, QStringLiteral("unsupported resourceType \"%1\".")
                                             .arg(source.value(QStringLiteral("resourceType")).toString()));
        output = parser.isSet(compactOption) ? QJsonDocument(written).toJson(QJsonDocument::Compact) + '\n'
                                             : QJsonDocument(written).toJson(QJsonDocument::Indented);
    } catch (const std::exception &error) {
        return fail(InputError, QStringLiteral("cannot map %1: %2").arg(inputName, QString::fromLocal8Bit(error.what())));
    }

    if (!parser.isSet(outputOption)) {
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly) || out.write(output) != output.size())
            return fail(OutputError, QStringLiteral("cannot write to standard output."));
        return Ok;
    }
    // Whole file or nothing.
    QSaveFile out(parser.value(outputOption));
    if (!out.open(QIODevice::WriteOnly) || out.write(output) != output.size() || !out.commit())
        return fail(OutputError, QStringLiteral("cannot write %1: %2").arg(out.fileName(), out.errorString()));
    return Ok;
}
