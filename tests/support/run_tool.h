#pragma once

// Runs an independent checker (openssl, pdfsig, qpdf, unzip, ...) and keeps what it printed.

#include <QProcess>
#include <QString>
#include <QStringList>

struct ToolResult {
    int exitCode = -1;
    // Standard output and error together.
    QString output;
};

inline ToolResult runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ToolResult result;
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000)) {
        result.output = program + " did not run";
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAll());
    return result;
}
