#pragma once

#include "app/startup.h"
#include "platform/single_instance_guard.h"
#include "run_loop.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

// The built program run as a separate process in a home and runtime folder of the test's own,
// with the day's log file to read what it did.
class ProgramFixture {
public:
    ProgramFixture() {
        QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Discovery goes to a closed local port: it fails at once instead of waiting on the network.
        QFile props(home_.filePath(QStringLiteral("environment.properties")));
        if (props.open(QIODevice::WriteOnly))
            props.write("version.api=1\ndiscovery.url=https://127.0.0.1:9/ZizovAdozev\nlang.default=it\n");
    }

    QString home() const { return home_.path(); }
    QString dataFile(const QString& relative) const { return QDir(home_.path()).filePath(".quillora/" + relative); }
    QString runtime() const { return runtime_.path(); }
    QString logFile() const {
        return dataFile(QStringLiteral("logs/") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                        QStringLiteral("-log.txt"));
    }
    QString logText() const {
        QFile f(logFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    bool waitForLog(const QString& text, int limitMs = 30000) const {
        return spinUntil([&] { return logText().contains(text); }, limitMs);
    }

    // The running instance's local socket.
    QString serverName() const {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
        const QString name = SingleInstanceGuard::serverName(QString::fromLatin1(Startup::kInstanceId));
        qputenv("XDG_RUNTIME_DIR", saved);
        return name;
    }
    // The program listens for later starts: the engine and the store are done.
    bool waitForListening(int limitMs = 30000) const {
        return spinUntil([&] { return QFile::exists(serverName()); }, limitMs);
    }

    std::unique_ptr<QProcess> start(const QStringList& arguments,
                                    const QString& executable = QStringLiteral(QUILLORA_EXECUTABLE_PATH),
                                    const QString& workingFolder = QString()) const {
        auto program = std::make_unique<QProcess>();
        if (!workingFolder.isEmpty())
            program->setWorkingDirectory(workingFolder);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home_.path());
        env.remove(QStringLiteral("USERPROFILE"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QUILLORA_ENVIRONMENT"), home_.filePath(QStringLiteral("environment.properties")));
        program->setProcessEnvironment(env);
        program->setProcessChannelMode(QProcess::MergedChannels);
        program->start(executable, arguments);
        program->waitForStarted();
        return program;
    }

    // Waits for the process to end on its own; -1 when it did not, or crashed.
    static int exitCode(QProcess& program, int limitMs = 30000) {
        if (!spinUntil([&] { return program.state() == QProcess::NotRunning; }, limitMs))
            return -1;
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }

    static void stop(QProcess& program) {
        program.kill();
        program.waitForFinished();
    }

private:
    QTemporaryDir home_;
    QTemporaryDir runtime_;
};
