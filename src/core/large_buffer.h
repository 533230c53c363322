#pragma once

#include <QByteArray>

// An empty array with room for `capacity` bytes, none of them touched yet. A large one is backed
// by huge pages where the system offers them: first-touch faults of 4 KiB pages are most of the
// time a whole-file read or copy takes.
QByteArray largeBuffer(qsizetype capacity);
