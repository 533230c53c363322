#pragma once

#include "documents/multidoc_service.h"
#include "documents_fixture.h"
#include "omni/bloc/omni_bloc.h"
#include "omni/bloc/omni_events.h"
#include "omni/bloc/workspace_flags.h"
#include "omni/view/binding/multidoc_viewers.h"
#include "omni/view/web_page.h"
#include "pdf_samples.h"
#include "run_loop.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <memory>
#include <vector>

// Keeps every event the controls send and can emit workspace states.
class RecordingBloc : public OmniBloc {
public:
    explicit RecordingBloc(std::shared_ptr<OmniServices> services = nullptr) : OmniBloc(std::move(services)) {}
    void add(DashEventPtr event) override { events.push_back(std::move(event)); }
    void emitNew(SigningStatePtr state = std::make_shared<const SigningState>()) { emitState(std::move(state)); }

    template <typename E>
    std::vector<const E*> of() const {
        std::vector<const E*> found;
        for (const auto& e : events) {
            if (auto* typed = dynamic_cast<const E*>(e.get()))
                found.push_back(typed);
        }
        return found;
    }
    std::vector<DashEventPtr> events;
};

inline QByteArray samplePdfBytes(const std::vector<SamplePage>& pages) {
    const auto bytes = makeSamplePdf(pages);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

inline QByteArray samplePdfBytes(int pageCount) {
    return samplePdfBytes(std::vector<SamplePage>(static_cast<std::size_t>(pageCount)));
}

inline void sendMouse(QWidget* widget, QEvent::Type type, QPointF pos, Qt::MouseButtons buttons, quint64 timestamp) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    event.setTimestamp(timestamp);
    QApplication::sendEvent(widget, &event);
}

// The document services with the viewer binding, and a workspace page holding the bloc.
class ViewerTest : public DocumentsTest {
protected:
    void SetUp() override {
        DocumentsTest::SetUp();
        resetViewers();
        FieldsService::instance().setViewer(&MultidocViewers::instance());
        MultidocService::instance().setViewers(&MultidocViewers::instance());
        host = std::make_unique<QWidget>();
        OmniBloc::provide(host.get(), &bloc);
        host->resize(600, 400);
    }
    void TearDown() override {
        host.reset();
        resetViewers();
        DocumentsTest::TearDown();
    }
    static void resetViewers() {
        MultidocService::instance().fieldManipulating = false;
        MultidocService::instance().selected.isPdf = false;
        MultidocViewers::instance()._resetGesture();
        MultidocService::instance().currentPage = 1;
    }

    // Creates the bindings and shows the viewer of the document with that index in the page.
    std::shared_ptr<PdfViewerBinding> show(int index, QSize size = QSize(600, 400)) {
        runTask(MultidocViewers::instance().createPdfHandles());
        MultidocService::instance().setDocSelected(index);
        auto binding = MultidocViewers::instance().getHandle(index);
        EXPECT_TRUE(binding && binding->_viewer);
        if (!binding || !binding->_viewer)
            return binding;
        host->resize(size);
        binding->_viewer->setParent(host.get());
        binding->_viewer->setGeometry(QRect(QPoint(0, 0), size));
        host->show();
        binding->_viewer->show();
        EXPECT_TRUE(spinUntil([&] { return binding->_viewer->isReady(); }));
        return binding;
    }

    RecordingBloc bloc;
    std::unique_ptr<QWidget> host;
};

// A workspace page on the recording bloc, with the documents a host hands over.
class WebPageFixture : public ViewerTest {
protected:
    void TearDown() override {
        page.reset();
        ViewerTest::TearDown();
    }

    WebPage& open(QSize size = {1200, 800}) {
        QCursor::setPos(-100, -100);  // away from the page, whatever an earlier test clicked
        page = std::make_unique<WebPage>(nullptr, &bloc);
        page->resize(size);
        page->show();
        QCoreApplication::processEvents();
        return *page;
    }
    // A new page starts from the placeholder: documents come after it, then a new state.
    void addPdf(const QString& name, int pages = 1) {
        DocumentsStack::instance().addNativeFile(QStringLiteral("/docs/") + name, samplePdfBytes(pages));
        MultidocService::instance().setDocSelected(1);
    }
    // A state of kind completed, as after an intake or a field added.
    void newState() {
        bloc.emitNew(updatedState<LoadedState>());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();  // the rows' children show on the next turn
    }

    std::unique_ptr<WebPage> page;
};
