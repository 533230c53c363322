#pragma once

#include <QUrl>

// Opens addresses in the system browser. Tests install a fake that records what was opened.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;

    // Only http and https addresses with a host go to the browser: an address a service sent may
    // not start a local program or open a file.
    static bool isBrowsable(const QUrl& url);

    // False when the address is not browsable or the system could not open it.
    bool open(const QUrl& url);

    // The desktop's launcher unless a test installed another.
    static UrlLauncher& instance();
    // nullptr puts the desktop's launcher back. The launcher stays the caller's.
    static void setInstance(UrlLauncher* launcher);
    static void resetInstance() { setInstance(nullptr); }

protected:
    virtual bool openInBrowser(const QUrl& url) = 0;
};
