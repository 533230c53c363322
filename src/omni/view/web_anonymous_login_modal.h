#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

class AuthBloc;
class AuthForm;
class LayerFocus;
class OauthPage;

// The anonymous user's sign-in inside the workspace: a veil over the page and a card holding the
// credentials form (without the anonymous switch) or, for an OAuth2 realm, the Entra ID page.
// A successful sign-in closes it and hides the global menu; the workspace and its documents
// stay as they are, since the shell does not navigate while the modal shows.
class WebAnonymousLoginModal : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 600;
    static constexpr int kMaxHeight = 700;

    // onClose: the close icon, the veil and Escape.
    explicit WebAnonymousLoginModal(std::function<void()> onClose, QWidget* parent = nullptr);

    void setShown(bool visible);
    // The card's frame in a page of that size.
    static QRect cardRect(QSize page, int contentHeight);

    QWidget* card() const { return card_; }
    QWidget* closeButton() const { return close_; }
    // The content shown now: the form or the Entra ID page (the other is null).
    AuthForm* form() const { return form_; }
    OauthPage* oauthPage() const { return oauth_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onState();
    // The form, or the Entra ID page, as the service and the realm ask; kept while they do.
    void chooseContent();
    void place();

    std::function<void()> onClose_;
    QPointer<AuthBloc> bloc_;
    QWidget* card_;
    QWidget* content_ = nullptr;
    AuthForm* form_ = nullptr;
    OauthPage* oauth_ = nullptr;
    QWidget* close_;
    class QScrollArea* scroll_;
    LayerFocus* keys_;
};
