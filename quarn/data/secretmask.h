// Masking of connection secrets in error texts: every text the data layer puts into an error
// passes through withoutSecrets(), so that no password reaches a log, a dialog or the journal.
#pragma once

#include <QString>

namespace quarn::data {

// `text` with anything that could be a connection secret masked: the value of PGPASSWORD, every
// secret handed to maskSecret() and any "password=..." item. Error texts pass through here
// before anyone sees them.
QString withoutSecrets(QString text);

// Masks `secret` in every later withoutSecrets() text: for a password that was typed in, which
// no environment variable holds. Kept for the life of the process.
void maskSecret(const QString &secret);

} // namespace quarn::data
