/*
 * Redirects the home folder for the whole process, so objects that overlap must end in reverse
 * order of creation.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>

// A temporary folder set as HOME (and USERPROFILE) while the object lives.
class TestHome {
public:
    TestHome() : oldHome_(qgetenv("HOME")), oldProfile_(qgetenv("USERPROFILE")) {
        qputenv("HOME", dir_.path().toLocal8Bit());
        // Removed, not redirected: only HOME points at the folder.
        qunsetenv("USERPROFILE");
    }
    ~TestHome() {
        qputenv("HOME", oldHome_);
        // qgetenv returns empty for an unset variable too, so both cases end up unset.
        if (oldProfile_.isEmpty())
            qunsetenv("USERPROFILE");
        else
            qputenv("USERPROFILE", oldProfile_);
    }
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    QString path() const { return dir_.path(); }
    QString file(const QString& relative) const { return QDir(dir_.path()).filePath(relative); }

private:
    QTemporaryDir dir_;
    QByteArray oldHome_;
    QByteArray oldProfile_;
};
