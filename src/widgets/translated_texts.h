#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class MyText;
class QAbstractButton;
class QLineEdit;
class QObject;

// The texts a view shows from localisation keys (named with l10nKey), set once when added and again on apply(): a
// view calls apply() when the language changes, so that its controls keep what is typed, their
// focus and their place.
class TranslatedTexts {
public:
    MyText* text(MyText* label, const char* key);
    // The text of key filled with what params answers at each apply().
    MyText* text(MyText* label, const char* key, std::function<QStringList()> params);
    QLineEdit* placeholder(QLineEdit* field, const char* key);
    QAbstractButton* text(QAbstractButton* button, const char* key);
    // Any other setter: run now and at each apply().
    void add(QObject* owner, std::function<void()> set);

    void apply() const;

private:
    std::vector<std::function<void()>> setters_;
};
