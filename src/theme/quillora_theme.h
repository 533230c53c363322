#pragma once

#include <QRgb>

// The program's own content colours, light or dark.
struct SignContentTheme {
    QRgb textColor;
    QRgb primaryColor;
    QRgb onPrimaryColor;
    QRgb successColor;
    QRgb errorColor;
    QRgb cardColor;
    QRgb shadowColor;
    QRgb borderColor;
    QRgb mutedColor;

    static const SignContentTheme& lightContentTheme();
    static const SignContentTheme& darkContentTheme();
};

class QuilloraTheme {
public:
    // The content colours installed by setTheme(); the light ones before it.
    static const SignContentTheme& theme();
    // Dark content colours only for the "dark" mode: "system" keeps the light ones.
    static void setTheme();
    static void resetInstance();
};
