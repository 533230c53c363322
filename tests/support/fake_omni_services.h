/*
 * Runs the workspace machine's services on canned answers, so a test can drive it without real
 * pickers, uploads or prompts. The service coroutines start with record(), which logs the call and
 * throws when its name is listed as failing; only after that do they touch shared state such as
 * multidoc() and upload(), or read the answer from a public field. The viewer logs into a separate
 * list of its own. Tests set the fields before the call they concern and read the lists after it.
 */
#pragma once

#include "core/clock.h"
#include "documents/multidoc_service.h"
#include "omni/bloc/omni_services.h"

#include "fake_user_verifier.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>

// A viewer that records what the machine asks of it. Zoom is kept within [minZoom, maxZoom] as
// the page view keeps it.
class FakeWorkspaceViewer final : public WorkspaceViewer {
public:
    QCoro::Task<> createPdfHandles() override {
        calls << QStringLiteral("createPdfHandles");
        co_return;
    }
    std::optional<int> bindingIndex(const QString& docKey) const override {
        const auto it = bindings.find(docKey);
        return it == bindings.end() ? std::nullopt : std::optional<int>(it->second);
    }
    std::optional<int> documentPages(const QString& docKey) const override {
        const auto it = pages.find(docKey);
        return it == pages.end() ? std::nullopt : std::optional<int>(it->second);
    }
    bool selectedReady() const override { return ready; }
    int viewerPage() const override { return page; }
    void goToPage(int to, Anchor anchor) override {
        // The page is taken as given, with no check against pages, so the log shows exactly what
        // was asked for.
        calls << QStringLiteral("goToPage %1 %2").arg(to).arg(anchor == Anchor::top ? "top" : "topCenter");
        page = to;
    }
    void zoomBy(double factor) override {
        // The product is clamped, not the factor: from zoom 4.0, a factor of 3 gives 12 and is
        // stored as 8.0, while the log still says "zoomBy 3".
        zoom = std::clamp(zoom * factor, minZoom, maxZoom);
        calls << QStringLiteral("zoomBy %1").arg(factor);
    }
    void relayout() override { calls << QStringLiteral("relayout"); }

    std::map<QString, int> bindings;
    std::map<QString, int> pages;
    bool ready = true;
    int page = 1;
    double zoom = 1.0;
    double minZoom = 0.25;
    double maxZoom = 8.0;
    QStringList calls;
};

// The services of the workspace machine with everything that leaves memory replaced: each call
// is recorded and answers what the test set. A call listed in `failing` throws.
class FakeOmniServices final : public OmniServices {
public:
    // Null when withViewer is off, which lets a test play the case where no viewer exists.
    WorkspaceViewer* viewer() const override { return withViewer ? &fakeViewer : nullptr; }

    QCoro::Task<int> pickFile() override {
        record("pickFile");
        co_return addedFiles;
    }
    QCoro::Task<int> dropFile(std::vector<DroppedFile> files) override {
        record("dropFile");
        for (const RefusedFile& file : refusing)
            upload().refuse(file);
        // Three dropped files with one entry in refusing answer 2. The list is not emptied here,
        // so the next drop refuses the same entries again.
        co_return static_cast<int>(files.size() - refusing.size());
    }
    QCoro::Task<> analyzeDocuments() override {
        record("analyzeDocuments");
        co_return;
    }
    QCoro::Task<> loading() override {
        record("loading");
        // The upload reaches its final status at once, without suspending; set loadingEnds
        // beforehand for another outcome.
        multidoc().uploadingStatus.status = loadingEnds;
        co_return;
    }
    QCoro::Task<> deleteDocument(QString key) override {
        record("deleteDocument " + key);
        co_return;
    }
    QCoro::Task<> downloadDocuments(QString mode) override {
        record("downloadDocuments " + mode);
        // The hook runs before the task completes, so a test can act in the middle of a download.
        // It is not reached when the call is listed as failing.
        if (onDownload)
            onDownload(mode);
        co_return;
    }
    QCoro::Task<> gotoFinder(QString fullPath) override {
        record("gotoFinder " + fullPath);
        co_return;
    }
    QCoro::Task<> prepareAuthentication() override {
        record("prepareAuthentication");
        // With prepareMs at 0 the coroutine completes without suspending; otherwise virtual time
        // has to move on by that much first.
        if (prepareMs > 0)
            co_await Scheduler::instance().delay(prepareMs);
    }
    // The run only starts: the test moves the progress and ends it with runEnds().
    QCoro::Task<> processing() override {
        record("processing");
        // Nothing in this class sets running back to false, so runGoing() stays true after this
        // task has completed.
        running = true;
        multidoc().signProgress.status = SignProgressStatusType::processing;
        co_return;
    }
    bool runGoing() const override { return running; }
    QCoro::Task<> extractCadesContent(std::shared_ptr<MultidocDocument> document, int level) override {
        record(QStringLiteral("extractCadesContent %1 %2").arg(document->key).arg(level));
        co_return;
    }
    bool isToSave() const override { return toSave; }
    bool lastSaveFailed() const override { return saveFailed; }
    QCoro::Task<> initMapPreferences() override {
        record("initMapPreferences");
        co_return;
    }
    QCoro::Task<int> uploadSettingsImage() override {
        record("uploadSettingsImage");
        co_return imagesTaken;
    }
    QCoro::Task<bool> setSigner(QString settingsB64) override {
        record("setSigner");
        // Kept even when signerAccepted is false, so a test can inspect settings that were turned
        // down.
        sentSettings = settingsB64;
        co_return signerAccepted;
    }
    bool supportOpens = true;
    QCoro::Task<bool> openSupportPage() override {
        record("openSupportPage");
        co_return supportOpens;
    }

    void markTutorialSeen(Tutorial tutorial) override {
        // Not a coroutine: a failure listed for it is thrown straight at the caller rather than
        // delivered through a task.
        record(QStringLiteral("markTutorialSeen %1")
                   .arg(tutorial == Tutorial::omniEmpty ? "omniEmpty"
                        : tutorial == Tutorial::omniDoc ? "omniDoc"
                                                        : "setting"));
    }
    QCoro::Task<> storeSignerSetting() override {
        record("storeSignerSetting");
        co_return;
    }

    UserVerifier& userVerifier() const override { return verifier; }

    // Compares whole entries, arguments included: "deleteDocument" does not count an entry
    // "deleteDocument k1".
    int count(const QString& call) const { return static_cast<int>(calls.count(call)); }

    QStringList calls;
    QStringList failing;
    bool withViewer = true;
    // Mutable because viewer() is const yet hands out a pointer through which the viewer is
    // changed.
    mutable FakeWorkspaceViewer fakeViewer;
    int addedFiles = 0;
    // Handed to the intake's refused list by every drop, and not counted among the files added.
    std::vector<RefusedFile> refusing;
    UploadingStatusType loadingEnds = UploadingStatusType::completed;
    std::function<void(const QString&)> onDownload;
    bool running = false;
    // How long the preparation of the authentication takes, in virtual time (the OTP being sent).
    qint64 prepareMs = 0;
    bool toSave = false;
    bool saveFailed = false;
    int imagesTaken = 0;
    bool signerAccepted = true;
    QString sentSettings;
    mutable FakeUserVerifier verifier;

private:
    void record(const QString& call) {
        // Logged before the check, so a failing call is counted too. Only the first word is looked
        // up: "deleteDocument k1" fails when failing holds "deleteDocument", so its entries carry
        // no arguments.
        calls << call;
        if (failing.contains(call.section(QLatin1Char(' '), 0, 0)))
            throw std::runtime_error(("fake " + call).toStdString());
    }
};
