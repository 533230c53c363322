#pragma once

#include "simulator.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

// The service's signing side: signer settings, signature sessions, OTPs, CAdES and XML signing,
// the client-credentials token, timestamps, certificate checks and the quota counters.
//
// OTP rule: an OTP sent to a user (or the user's own "pin") opens one signature session; the
// signing calls and the token request must carry the OTP of a session still open.
class SimSigning {
public:
    explicit SimSigning(Simulator& sim);

    void addRoutes();
    // /_control/otps (GET ?user=ID, or POST {"user": ID}): every OTP sent, oldest first.
    // /_control/otps/send (POST {"user": ID}): a new OTP for that user, under the label of the
    // last one, as the user's device would give it; answers as /_control/otps.
    std::optional<HttpResponse> control(const HttpRequest& request, const QString& subPath);
    // Forgets every OTP sent, every open session and every timestamp token issued.
    void reset();

private:
    HttpResponse setSignerV1(Call& call);
    HttpResponse setSignerV2(Call& call);
    HttpResponse storeSettings(const ojson& user, const ojson& body, const char* key);
    HttpResponse openSession(Call& call);
    HttpResponse closeSession(Call& call);
    HttpResponse sendOtp(Call& call);
    // A new OTP for that user, announced on the simulator's output.
    QString issueOtp(const QString& userId, const QString& label);
    HttpResponse callOtp(Call& call);
    HttpResponse signCades(Call& call);
    HttpResponse signXml(Call& call);
    HttpResponse oauthToken(Call& call);
    HttpResponse timestamp(Call& call);
    HttpResponse verifyCertificate(Call& call);

    // The credentials of a signing call (token form or signing form); nullptr and the refusal in
    // *refusal when they do not hold.
    ojson* signingUser(const Call& call, const ojson& credentials, std::optional<HttpResponse>* refusal);
    ojson* mutableUser(const QString& userId);
    bool otpOfOpenSession(const QString& userId, const QString& otp) const;
    // The user's quota "used"/"max" pair; a refusal when it is exhausted.
    std::optional<HttpResponse> checkQuota(const ojson& user, const char* used, const char* max) const;
    void countUse(ojson& user, const char* used, int by = 1);
    QByteArray stamp(const QByteArray& sha256);
    // stamp when wanted, else nothing: what the signing functions take.
    std::function<QByteArray(const QByteArray&)> stamper(bool wanted);

    struct Otp {
        QString userId;
        QString uuid;
        QString label;
        QString code;
        qint64 sentAtMs = 0;
        int calls = 0;
        bool used = false;
    };
    struct Session {
        QString userId;
        QString otp;
    };
    struct SignToken {
        QString userId;
        qint64 expiresAtMs = 0;
    };

    Simulator& sim_;
    std::vector<Otp> otps_;
    std::map<QString, Session> sessions_;
    std::map<QString, SignToken> signTokens_;
    quint64 tsaSerial_ = 0;
};
