/*
 * Builds a workspace machine on fake services and a virtual clock for each test and records its
 * states, so a test reads as events sent, time moved on and state names taken. The document
 * singletons outlive a test, so SetUp puts their progress, upload status and parameters back
 * before the machine is created.
 */
#pragma once

#include "core/client_environment.h"
#include "core/models/global_settings.h"
#include "documents/multidoc_service.h"
#include "documents/upload_service.h"
#include "documents_fixture.h"
#include "omni/bloc/method_channel_omni_bloc.h"
#include "omni/bloc/omni_bloc.h"
#include "platform/bloc/state_millis.h"

#include "fake_omni_services.h"
#include "virtual_time.h"

#include <memory>
#include <string>
#include <vector>

// A workspace machine on fake services in virtual time, recording every state it emits.
class OmniBlocTest : public DocumentsTest {
protected:
    void SetUp() override {
        DocumentsTest::SetUp();
        MultidocService::instance().reset();
        MultidocService& multidoc = MultidocService::instance();
        multidoc.signProgress = SignProgressStatus();
        multidoc.uploadingStatus.status = UploadingStatusType::waiting;
        multidoc.submissionParams = SubmissionParams();
        multidoc.currentPage = 1;
        services = std::make_shared<FakeOmniServices>();
        bloc = std::make_unique<OmniBloc>(services);
        // Connected after construction, so the recording starts with what the machine emits from
        // here on.
        QObject::connect(bloc.get(), &BlocBase::stateChanged, [this] { states.push_back(bloc->state()); });
    }
    void TearDown() override {
        // The machine goes first; the 5000 ms below then let waits left over from the test run out
        // before the document services are torn down.
        bloc.reset();
        MethodChannelOmniBloc::resetInstance();
        time.advance(5000);
        DocumentsTest::TearDown();
    }

    void send(DashEventPtr event, qint64 thenMs = 0) {
        // With thenMs at 0 the clock does not move on, so a test can look at the states emitted
        // before a delayed step.
        bloc->add(std::move(event));
        time.advance(thenMs);
    }
    template <typename E>
    void send(qint64 thenMs = 0) {
        send(sharedEvent<E>(), thenMs);
    }

    // The class names of the states emitted since the last call.
    std::vector<std::string> take() {
        std::vector<std::string> names;
        for (const auto& s : states)
            names.emplace_back(s->name());
        // Clearing makes each take() cover just the time since the one before; call it after
        // preparation to drop unwanted states.
        states.clear();
        return names;
    }
    // A rendered user document with a viewer binding at its index.
    DocumentsStack::Document addRendered(const QString& name, bool pdf = true) {
        auto doc = addDoc(name);
        doc->isRendered = true;
        doc->isPdf = pdf;
        services->fakeViewer.bindings[doc->key] = doc->index;
        return doc;
    }

    VirtualTime time;
    std::shared_ptr<FakeOmniServices> services;
    std::unique_ptr<OmniBloc> bloc;
    std::vector<SigningStatePtr> states;
};

using Names = std::vector<std::string>;
