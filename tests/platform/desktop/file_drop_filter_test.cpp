/*
 * Sends hand-made drag and drop events to a plain widget and follows the dropped files through the
 * filter's callback and UploadService into DocumentsStack. A drag that carries only text must stay
 * refused.
 */
#include "upload_fixture.h"

#include "platform/desktop/file_drop_filter.h"

#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

TEST_F(UploadTest, ASynthesisedDropOnTheWindowReachesTheList) {
    const QString a = source("one.pdf");
    const QString b = source("two words.pdf");
    QWidget window;
    std::optional<int> added;
    // The lambda captures nothing, since a coroutine would reach captures through the lambda
    // object, not its own frame. The task moves into the frame; v refers to added, which must
    // outlive the wait.
    auto wrapper = [](QCoro::Task<int> t, std::optional<int>& v) -> QCoro::Task<> { v = co_await std::move(t); };
    std::vector<QCoro::Task<>> running;
    new FileDropFilter(&window, [&](QList<QUrl> urls) {
        running.push_back(wrapper(UploadService::instance().dropFile(UploadService::droppedFiles(urls)), added));
    });
    EXPECT_TRUE(window.acceptDrops());

    QMimeData mime;
    // The second address is percent-encoded, "two%20words.pdf", and has to arrive as a file name
    // with a plain space.
    mime.setUrls({QUrl::fromLocalFile(a), QUrl(QUrl::fromLocalFile(b).toString(QUrl::FullyEncoded))});
    ASSERT_TRUE(mime.urls()[1].toString(QUrl::FullyEncoded).contains("%20"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(spinUntil([&] { return added.has_value(); }));
    EXPECT_EQ(*added, 2);
    EXPECT_EQ(DocumentsStack::instance().get(2)->fileName, "two words.pdf");

    // Text without file addresses is not taken.
    QMimeData text;
    text.setText("hello");
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    refused.setAccepted(false);
    QCoreApplication::sendEvent(&window, &refused);
    EXPECT_FALSE(refused.isAccepted());
}
