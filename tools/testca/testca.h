// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace pelmora::testca {

// A throw-away CA and a server certificate for 127.0.0.1 and localhost (PEM files), made by
// tools/testca/testca.sh, the one maker of such certificates for tests, benchmarks and the demo.
struct Certificates
{
    QString caCert;
    QString caKey;
    QString serverCert;
    QString serverKey;
};

// Writes them into folder; false with the reason in *error when the script failed.
[[nodiscard]] bool make(const QString &folder, Certificates &out, QString *error = nullptr);

} // namespace pelmora::testca
