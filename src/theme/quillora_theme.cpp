/*
 * Keeps the light and dark content colours and a pointer to the set in use, which is null until
 * setTheme() runs.
 */
#include "theme/quillora_theme.h"

#include "theme/theme_customizer.h"

namespace {
const SignContentTheme* installed = nullptr;
}

const SignContentTheme& SignContentTheme::lightContentTheme() {
    static const SignContentTheme colors{0xFF313A46, 0xFF006784, 0xFFFFFFFF, 0xFF198754, 0xFFDC3545,
                                         0xFFFFFFFF, 0xFF9AA1AB, 0xFFE8ECF1, 0xFF98A6AD};
    return colors;
}

const SignContentTheme& SignContentTheme::darkContentTheme() {
    static const SignContentTheme colors{0xFFF1F1F2, 0xFF006784, 0xFFFFFFFF, 0xFF198754, 0xFFDC3545,
                                         0xFF37404A, 0xFF01030E, 0xFF464F5B, 0xFF8391A2};
    return colors;
}

const SignContentTheme& QuilloraTheme::theme() {
    return installed ? *installed : SignContentTheme::lightContentTheme();
}

// Reads the mode once: a later change of ThemeCustomizer's theme shows only after another call.
// The pointer goes to a function-local static, so it stays valid while the program runs.
void QuilloraTheme::setTheme() {
    installed = ThemeCustomizer::instance().theme == ThemeMode::dark ? &SignContentTheme::darkContentTheme()
                                                                     : &SignContentTheme::lightContentTheme();
}

void QuilloraTheme::resetInstance() { installed = nullptr; }
