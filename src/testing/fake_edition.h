// The three fakes of an edition in one object, for tests that run the
// console whole: one log of the transmitter's calls and the operating
// screen's drawing.
#ifndef HELL_TESTING_FAKE_EDITION_H_
#define HELL_TESTING_FAKE_EDITION_H_

#include <string>

#include "testing/fake_edition_settings.h"
#include "testing/fake_look.h"
#include "testing/fake_transmitter.h"

namespace hell {

class FakeEdition : public FakeTransmitter, public FakeLook, public FakeEditionSettings {
 public:
  FakeEdition() : FakeLook(static_cast<CallLog&>(*this)) {}
  // The on-air line tells the title screen's notice, as a real edition's does.
  std::string air_details() const override { return notice_text; }
};

}  // namespace hell

#endif  // HELL_TESTING_FAKE_EDITION_H_
