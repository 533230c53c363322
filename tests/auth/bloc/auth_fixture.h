/*
 * Runs a real AuthBloc over a fake repository and store and records the states it emits. A test
 * calls start(), sends events, and lets run() move the clock so that delayed answers arrive, then
 * compares kinds and states with what it expects. Texts put in secrets are searched for in the
 * captured log by TearDown().
 */
#pragma once

#include "auth/bloc/auth_bloc.h"
#include "auth/bloc/auth_events.h"
#include "auth/bloc/auth_menus.h"
#include "core/client_environment.h"
#include "core/models/global_settings.h"
#include "core/models/signer.h"
#include "core/models/signer_settings.h"
#include "core/secure_store.h"
#include "dash/bloc/dash_menus.h"
#include "documents/multidoc_service.h"

#include "clean_state.h"
#include "fake_auth_services.h"
#include "log_capture.h"
#include "virtual_time.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The login machine with a fake repository and store, on a virtual clock. Every test ends by
// checking that no secret it used reached any log line.
class AuthBlocFixture : public CleanStateTest {
protected:
    AuthBlocFixture() { SecureStore::setInstance(&secure); }
    // The bloc must go before kinds and states, which its stateChanged handler writes to. They are
    // declared after it, so plain member destruction would remove them first.
    ~AuthBlocFixture() override {
        bloc.reset();
        QCoreApplication::processEvents();
    }

    void TearDown() override {
        for (const QString& secret : secrets) {
            // Each log line contains the empty string, so an empty secret would fail the test.
            if (secret.isEmpty())
                continue;
            EXPECT_TRUE(log.containing(secret).isEmpty()) << secret.toStdString() << " logged in:\n"
                                                          << log.containing(secret).join('\n').toStdString();
        }
    }

    void start(AuthServices services) {
        bloc = std::make_unique<AuthBloc>(std::move(services));
        // Connected after construction, so the state the bloc starts with is not recorded.
        QObject::connect(bloc.get(), &BlocBase::stateChanged, [this] {
            kinds.push_back(bloc->state()->authType);
            states.push_back(bloc->state());
        });
    }
    void start() { start(fakeAuthServices(repo, store)); }

    void send(DashEventPtr event) { bloc->add(std::move(event)); }
    template <typename E>
    void send() {
        send(sharedEvent<E>());
    }

    // Moves virtual time on by ms in small steps, letting posted events and answers run.
    void run(qint64 ms, qint64 step = 10) {
        // Whole steps only: with ms 25 and step 10 the clock moves 30. Events run before each
        // step, so timers they start count from the right moment.
        for (qint64 t = 0; t < ms; t += step) {
            QCoreApplication::processEvents();
            clock.advance(step);
        }
        QCoreApplication::processEvents();
    }

    void typeCredentials(const QString& userId, const QString& password) {
        AuthBloc::setFieldText(QStringLiteral("userid"), userId);
        AuthBloc::setFieldText(QStringLiteral("password"), password);
        secrets << password.trimmed();
    }

    LogCapture log;
    VirtualTime clock;
    MemorySecureStore secure;
    std::shared_ptr<FakeAuthRepository> repo = std::make_shared<FakeAuthRepository>();
    std::shared_ptr<FakeAuthStore> store = std::make_shared<FakeAuthStore>();
    std::unique_ptr<AuthBloc> bloc;
    std::vector<AuthStateType> kinds;
    std::vector<AuthStatePtr> states;
    // Texts no log line may hold.
    QStringList secrets;
};

using Kinds = std::vector<AuthStateType>;
