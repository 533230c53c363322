#pragma once

#include <QList>
#include <QUrl>
#include <QWidget>

// The drop zone of the empty workspace: a dashed box inviting to drop documents. A finished
// drop sends every dropped file, unfiltered, in one OnDragEvent; a click on the box opens the
// file dialog (OnUploadEvent), and so do Space and Enter once Tab brought the keys to the box.
class OmniDrag : public QWidget {
    Q_OBJECT
public:
    explicit OmniDrag(QWidget* parent = nullptr);
    // The clickable box in the middle, dashed outline included.
    QRect area() const;
    void dropUrls(const QList<QUrl>& urls);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void upload();

    QWidget* box_;  // the keyboard's stop over the box, ringed while it holds the keys
};
