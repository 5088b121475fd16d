/*
 * Fills the settings with short fixed texts and gives each option its own speed, which tells them
 * apart.
 */
#include "testing/fake_edition_settings.h"

namespace hell {

FakeEditionSettings::FakeEditionSettings() {
  settings.qbf_text = "QBF";
  settings.cq_text = "CQ";
  settings.qra_text = "QRA";
  settings.cw_id_text = "-.";
  for (std::size_t i = 0; i < settings.options.size(); ++i) {
    settings.options[i] = {10.0f * static_cast<float>(i + 1), 1.0f};
  }
}

}  // namespace hell
