#include "core/models/signer.h"

namespace {
std::unique_ptr<Signer>& holder() {
    static std::unique_ptr<Signer> signer;
    return signer;
}
}  // namespace

Signer& Signer::instance() {
    auto& signer = holder();
    if (!signer)
        signer.reset(new Signer());
    return *signer;
}

void Signer::resetInstance() { holder().reset(); }

SignerSettings& Signer::settings() { return SignerSettings::instance(); }

void Signer::reset() {
    session = SignerSession();
    anonymous = false;
}

QString Signer::fullName() const {
    return givenName.value_or(QString()) + QLatin1Char(' ') + surName.value_or(QString());
}
