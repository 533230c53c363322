#pragma once

// Runs an independent checker (openssl, pdfsig, qpdf, unzip, ...) and keeps what it printed.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

struct ToolOptions {
    QString workingDirectory;
    // Written to standard input, which is then closed.
    QByteArray input;
    // Standard error apart from standard output (out and err) instead of both in output.
    bool separateChannels = false;
    int timeoutMs = 60000;
};

struct ToolResult {
    // -1 when the program did not start, did not end in time or crashed.
    int exitCode = -1;
    bool started = false;
    // Standard output and error together (standard error alone with separateChannels).
    QString output;
    QByteArray out;
    QByteArray err;
};

inline ToolResult runTool(const QString& program, const QStringList& arguments, const ToolOptions& options = {}) {
    QProcess process;
    if (!options.workingDirectory.isEmpty())
        process.setWorkingDirectory(options.workingDirectory);
    process.setProcessChannelMode(options.separateChannels ? QProcess::SeparateChannels : QProcess::MergedChannels);
    process.start(program, arguments);
    ToolResult result;
    result.started = process.waitForStarted(10000);
    if (result.started) {
        if (!options.input.isEmpty())
            process.write(options.input);
        process.closeWriteChannel();
    }
    if (!result.started || !process.waitForFinished(options.timeoutMs)) {
        result.output = program + " did not run";
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    result.output = QString::fromUtf8(options.separateChannels ? result.err : result.out);
    return result;
}
