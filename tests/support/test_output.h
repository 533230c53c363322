#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

// Signed and drawn files made by tests are kept under <build>/test-output/ for a person or an
// independent tool to check afterwards.
inline QString testOutputPath(const QString& name) {
    QDir dir(QStringLiteral(QUILLORA_TEST_OUTPUT_DIR));
    dir.mkpath(QStringLiteral("."));
    return dir.filePath(name);
}

inline QString keepTestOutput(const QString& name, const QByteArray& bytes) {
    const QString path = testOutputPath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

// The file's bytes; empty when it cannot be read.
inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Folder of the small files under tests/fixtures/.
inline QString fixturePath(const QString& name) { return QDir(QStringLiteral(QUILLORA_FIXTURES_DIR)).filePath(name); }
