/*
 * Decides whether a builder may go on with the card in a slot: a missing or wrong card is reported
 * and the identity's policy settles the outcome, while a match yields the model found.
 */
#include "card_check.h"

#include <string>

#include "messages.h"
#include "vxi.h"

namespace torva::config {
namespace {

void send(const CardIdentity& identity, int level, const std::string& text) {
  if (identity.printed)
    announce(level, text);
  else
    logOnly(kCardSource, level, text);
}

// Reports a missing or wrong card; true when the builder goes on anyway.
bool goesOnAfter(const CardIdentity& identity, const std::string& text) {
  send(identity, kError, text);
  bool goOn = identity.onBadCard == OnBadCard::Continue ||
              (identity.onBadCard == OnBadCard::RefuseUnlessContinuing && ContinueRegardless != 0);
  if (goOn) print("continuing regardless\n");
  return goOn;
}

}  // namespace

CardCheck checkCard(const CardIdentity& identity, int slot) {
  bool regardless = false;
  if (vxiAddress(slot, 0) == 0) {
    if (!goesOnAfter(identity, textf("VXI card in slot %d not found", slot))) return {};
    regardless = true;
  }
  // A slot that looked empty is still probed when the policy lets the builder go on. A match then
  // returns no model, and a mismatch sends a second failure message and asks the policy again.
  for (const CardModel& card : {identity.model, identity.otherModel}) {
    if (card.model == 0 || vxiCheckModule(slot, card.model, identity.manufacturer) != 0) continue;
    if (regardless) return {true, std::nullopt};
    if (card.isWords) send(identity, kInformation, textf("VXI card in slot %d %s", slot, card.isWords));
    return {true, card.model};
  }
  if (!goesOnAfter(identity, textf("VXI card in slot %d %s", slot, identity.notWords))) return {};
  return {true, std::nullopt};
}

}  // namespace torva::config
