#pragma once

#include "dash/bloc/menu_struct.h"

#include <QString>

// The kinds of upload card, in this order; the first is used by no card.
enum class DashUploadCardType { none, sign, send, verify };
// "DashUploadCardType." followed by the value's name.
QString dashUploadCardTypeText(DashUploadCardType type);

// What one card of the dashboard shows; its texts are the program's own, in Italian.
struct DashUploadCard {
    DashUploadCardType type = DashUploadCardType::none;
    double cardHeight = 0;
    QString _title;
    QString _subTitle;
    QString _actionLabel;
    MenuIcon _icon;

    static DashUploadCard generic(DashUploadCardType type, double cardHeight);
};
