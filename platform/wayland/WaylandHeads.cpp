#include "WaylandHeads.h"

#include <wayland-client.h>

#include "wlr-output-management-unstable-v1-client-protocol.h"

namespace platform::wayland {

namespace {

Heads* Of(void* data) { return static_cast<Heads*>(data); }

const zwlr_output_mode_v1_listener kMode = {
    .size = [](void*, zwlr_output_mode_v1*, int32_t, int32_t) {},
    .refresh = [](void*, zwlr_output_mode_v1*, int32_t) {},
    .preferred = [](void*, zwlr_output_mode_v1*) {},
    .finished = [](void* data, zwlr_output_mode_v1* mode) { Of(data)->handle_mode_finished(mode); },
};

const zwlr_output_head_v1_listener kHead = {
    .name = [](void* data, zwlr_output_head_v1* head, const char* name) {
      Of(data)->handle_name(head, name);
    },
    .description = [](void*, zwlr_output_head_v1*, const char*) {},
    .physical_size = [](void*, zwlr_output_head_v1*, int32_t, int32_t) {},
    .mode = [](void* data, zwlr_output_head_v1*, zwlr_output_mode_v1* mode) {
      Of(data)->handle_mode(mode);
    },
    .enabled = [](void* data, zwlr_output_head_v1* head, int32_t enabled) {
      Of(data)->handle_enabled(head, enabled != 0);
    },
    .current_mode = [](void*, zwlr_output_head_v1*, zwlr_output_mode_v1*) {},
    .position = [](void*, zwlr_output_head_v1*, int32_t, int32_t) {},
    .transform = [](void*, zwlr_output_head_v1*, int32_t) {},
    .scale = [](void*, zwlr_output_head_v1*, wl_fixed_t) {},
    .finished = [](void* data, zwlr_output_head_v1* head) { Of(data)->handle_head_finished(head); },
    .make = [](void*, zwlr_output_head_v1*, const char*) {},
    .model = [](void*, zwlr_output_head_v1*, const char*) {},
    .serial_number = [](void*, zwlr_output_head_v1*, const char*) {},
};

const zwlr_output_manager_v1_listener kManager = {
    .head = [](void* data, zwlr_output_manager_v1*, zwlr_output_head_v1* head) {
      Of(data)->handle_head(head);
    },
    .done = [](void* data, zwlr_output_manager_v1*, uint32_t) { Of(data)->handle_done(); },
    .finished = [](void*, zwlr_output_manager_v1*) {},
};

}  // namespace

Heads::Heads(zwlr_output_manager_v1* manager, std::function<void()> changed)
    : fManager(manager), fChanged(std::move(changed)) {
  zwlr_output_manager_v1_add_listener(fManager, &kManager, this);
}

Heads::~Heads() {
  for (zwlr_output_mode_v1* mode : fModes) zwlr_output_mode_v1_destroy(mode);
  for (auto& [head, state] : fHeads) zwlr_output_head_v1_destroy(head);
  zwlr_output_manager_v1_destroy(fManager);
}

bool HeadStates::Update(const std::vector<Head>& heads) {
  std::map<std::string, Seen> now;
  for (const Head& h : heads) {
    if (h.name.empty()) continue;
    auto before = fSeen.find(h.name);
    const bool was = before != fSeen.end() && before->second.wasEnabled;
    now[h.name] = Seen{h.enabled, was || h.enabled};
  }
  if (now == fSeen) return false;
  fSeen = std::move(now);
  return true;
}

bool HeadStates::Enabled(const std::string& output_name) const {
  auto it = fSeen.find(output_name);
  return it == fSeen.end() || it->second.enabled || !it->second.wasEnabled;
}

void Heads::handle_head(zwlr_output_head_v1* head) {
  fHeads[head] = HeadStates::Head{};
  zwlr_output_head_v1_add_listener(head, &kHead, this);
}

void Heads::handle_name(zwlr_output_head_v1* head, const char* name) {
  fHeads[head].name = name ? name : "";
}

void Heads::handle_enabled(zwlr_output_head_v1* head, bool enabled) { fHeads[head].enabled = enabled; }

void Heads::handle_head_finished(zwlr_output_head_v1* head) {
  fHeads.erase(head);
  zwlr_output_head_v1_destroy(head);
}

void Heads::handle_mode(zwlr_output_mode_v1* mode) {
  fModes.insert(mode);
  zwlr_output_mode_v1_add_listener(mode, &kMode, this);
}

void Heads::handle_mode_finished(zwlr_output_mode_v1* mode) {
  fModes.erase(mode);
  zwlr_output_mode_v1_destroy(mode);
}

void Heads::handle_done() {
  std::vector<HeadStates::Head> heads;
  for (const auto& [proxy, head] : fHeads) heads.push_back(head);
  if (fStates.Update(heads) && fChanged) fChanged();
}

}  // namespace platform::wayland
