#include "simulator.h"

#include <QFile>

#include <stdexcept>

// The built-in data set: realm "default" with one service; realm "acme" with two services, where
// "lbianchi" has an account only on the second (the first refuses her with "010"), and she is the
// user the Entra ID page signs in. Addresses starting with "/" are made absolute
// with the simulator's own base address. Each user has signed in before: the service keeps the
// settings document the program starts a user with, as the program writes it (compact JSON text
// in base64).
ojson Simulator::defaultData() {
    ojson data = ojson::parse(R"json({
  "tokenLifetimeSeconds": 3600,
  "entraIdUser": "lbianchi",
  "services": [
    {"key": "QUILLORA", "realm": "default", "title": "Quillora", "description": "Firma remota",
     "oauth2": "false", "layout": "due", "timeoutMin": "30", "timeoutMax": "60", "timeoutSession": "600",
     "recovery": "/pages/recovery", "support": "/pages/support", "guide": "/pages/guide"},
    {"key": "ACME1", "realm": "acme", "title": "Acme uno", "oauth2": "false", "layout": "uno",
     "recovery": "/pages/recovery", "support": "/pages/support", "guide": "/pages/guide"},
    {"key": "ACME2", "realm": "acme", "title": "Acme due", "oauth2": "false", "layout": "tre",
     "timeoutSession": "900", "recovery": "/pages/recovery", "support": "/pages/support", "guide": "/pages/guide"}
  ],
  "tarvelins": [
    {"key": "TVL", "realm": "default", "title": "Tarvelin", "description": "",
     "uri": "/tarvelin", "redirectUri": "/tarvelin/redirect", "redirectLogout": "/tarvelin/logout",
     "redirectError": "/tarvelin/error"}
  ],
  "entraIds": [
    {"key": "ENTRA", "title": "Entra ID", "description": "Accesso aziendale", "realm": "acme",
     "tenantId": "00000000-0000-4000-8000-000000000001", "authority": "/entra",
     "clientId": "00000000-0000-4000-8000-000000000002", "scope": "openid profile",
     "redirectUri": "http://localhost:8765/auth", "redirectUriWeb": "", "logoutUri": "/entra/logout",
     "loginPrompt": "true", "loginHint": "true", "mfa": "false"}
  ],
  "users": [
    {"userId": "mrossi", "password": "Password1", "pin": "12345678", "services": ["QUILLORA", "ACME2"],
     "givenName": "Mario", "surName": "Rossi", "email": "mario.rossi@example.com",
     "mobileNumber": "+393331234567", "customerCode": "ACME", "organization": "Acme S.p.A.",
     "otp": {"type": "online", "id": "+393331234567", "device": "OTPSMS", "presence": "true",
             "label": "SMS", "description": "Telefono"},
     "permissions": {"timestamp": "enabled", "signNotAfter": "", "tsaNotAfter": "", "signNumber": "0",
                     "signMax": "-1", "tsaNumber": "0", "tsaMax": "100"}},
    {"userId": "lbianchi", "password": "Password2", "pin": "87654321", "services": ["ACME2"],
     "entraIdId": "laura.bianchi@acme.example",
     "givenName": "Laura", "surName": "Bianchi", "email": "laura.bianchi@example.com",
     "mobileNumber": "+393339876543", "customerCode": "ACME", "organization": "Acme S.p.A.",
     "otp": {"type": "online", "id": "laura.bianchi@example.com", "device": "OTPEMAIL"},
     "permissions": {"timestamp": "enabled", "signNumber": "3", "signMax": "50", "tsaNumber": "1",
                     "tsaMax": "10"}},
    {"userId": "tverdi", "password": "Password3", "pin": "11223344", "services": ["QUILLORA"],
     "givenName": "Teo", "surName": "Verdi", "email": "teo.verdi@example.com", "customerCode": "VERDI",
     "organization": "Verdi S.r.l.", "accessToken": true,
     "otp": {"type": "online", "id": "+393330000000", "device": "OTPSMS"},
     "permissions": {"timestamp": "enabled", "signMax": "-1", "tsaMax": "-1"}},
    {"userId": "dgialli", "password": "Password4", "services": ["QUILLORA"], "disabled": true},
    {"userId": "fneri", "password": "Password5", "services": ["QUILLORA"], "blocked": true}
  ]
})json");
    QFile file(QStringLiteral(":/simulator/default_settings.json"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("no built-in settings document");
    const std::string settings = ojson::parse(file.readAll().toStdString()).dump();
    const QByteArray encoded = QByteArray::fromStdString(settings).toBase64();
    for (ojson& user : data["users"])
        user["settingsB64"] = encoded.toStdString();
    return data;
}
