// The check of the card a module entry names: is a card in the slot, and
// does it show the module type's model and manufacturer.
#pragma once

#include <optional>

namespace torva::config {

// A model the type accepts, and the words of its success message after
// "VXI card in slot %d " (null: the type sends no success message).
struct CardModel {
  int model;
  const char* isWords;
};

// What a builder does when the card is missing or of another type.
enum class OnBadCard {
  RefuseUnlessContinuing,  // go on only while vxi's ContinueRegardless is set
  Refuse,                  // stop even when ContinueRegardless is set
  Continue,                // always go on
};

struct CardIdentity {
  int manufacturer;
  const char* notWords;  // failure message after "VXI card in slot %d "
  CardModel model;
  CardModel otherModel = {};  // a second model the type accepts (model 0: none)
  OnBadCard onBadCard = OnBadCard::RefuseUnlessContinuing;
  bool printed = true;  // false: messages go to the logger only
};

struct CardCheck {
  bool proceed = false;
  // The model the card showed; none when the builder goes on regardless.
  std::optional<int> model;
};

// Sends the check's messages: "not found" or the type's failure (level 5)
// with "continuing regardless" when the builder goes on anyway, or the
// success message (level 3), which a builder going on regardless never gets.
CardCheck checkCard(const CardIdentity& identity, int slot);

}  // namespace torva::config
