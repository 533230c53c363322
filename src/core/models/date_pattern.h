#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// Formats a date with a pattern of the settings document ("dd-MM-yyyy", "d MMMM yyyy HH:mm").
// Those patterns use the common date-format letters, which differ from Qt's in places ("yyy",
// "E", "a", "S", "k"), so they are interpreted here rather than handed to QDateTime::toString.
// Text between single quotes is literal, two single quotes give one; other characters stand as
// they are.
QString formatDatePattern(const QDateTime& time, const QString& pattern, const QLocale& locale);
