#pragma once

#include "omni/bloc/web_menu_items.h"
#include "omni/bloc/workspace_flags.h"

#include <QList>

// The workspace's command lists and global menu, rebuilt by the bars and the page at each of
// their builds from the selected document, the workspace flags, the signer's rights and the page
// geometry. On the desktop only the header carries commands; the left and footer lists stay empty.
class WebMenus {
public:
    static WebMenus& instance();
    static void resetInstance();

    // n: the entries of the document list, placeholder and removed ones included.
    void headerCommandsReset(int n, const WorkspaceFlags& flags);
    void leftCommandsReset(int n);
    void footerCommandsReset(int n);
    void headerNoDocs();
    void globalMenuReset();

    QList<WebMenuItem> globalMenu;
    QList<WebCommandItem> leftCommandsTop;
    QList<WebCommandItem> leftCommandsBottom;
    QList<WebCommandItem> headerCommandsLeft;
    QList<WebCommandItem> headerCommandsCenter;
    QList<WebCommandItem> headerCommandsRight;
    QList<WebCommandItem> footerCommandsLeft;
    QList<WebCommandItem> footerCommandsCenter;
    QList<WebCommandItem> footerCommandsRight;

private:
    void headerCommandsDesktop(int n, const WorkspaceFlags& flags);
};

// The tooltip and enabled rules of the field commands.
QString _padesCmdTooltip();
QString _xadesCmdTooltip();
QString _timestampCmdTooltip();
bool _timestampCmdEnabled();
