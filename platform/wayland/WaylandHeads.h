// Which outputs the compositor has disabled while the program runs, from
// the wlroots output-management protocol where it is offered (sway, river,
// Hyprland, labwc). A disabled output may stay advertised as a wl_output
// (sway 1.7 keeps it, with nothing said on it): its head's enabled event is
// what tells. Only a head seen enabled and then disabled counts: sway 1.7
// calls its headless outputs disabled from the start while it shows them.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

struct zwlr_output_head_v1;
struct zwlr_output_mode_v1;
struct zwlr_output_manager_v1;

namespace platform::wayland {

// The rule, apart from the protocol: what the batches of heads say.
class HeadStates {
 public:
  struct Head {
    std::string name;
    bool enabled = true;
  };
  // One batch: every head there is now. True when any answer changed.
  bool Update(const std::vector<Head>& heads);
  // False for a head of that name that was enabled and is disabled now;
  // true otherwise.
  bool Enabled(const std::string& output_name) const;

 private:
  struct Seen {
    bool enabled = false;     // in the last batch
    bool wasEnabled = false;  // in any batch so far
    bool operator==(const Seen&) const = default;
  };
  std::map<std::string, Seen> fSeen;
};

class Heads {
 public:
  // Takes the bound manager over; changed is called after each batch of
  // head changes (the manager's done) that changes an answer of Enabled.
  Heads(zwlr_output_manager_v1* manager, std::function<void()> changed);
  ~Heads();
  Heads(const Heads&) = delete;
  Heads& operator=(const Heads&) = delete;

  bool Enabled(const std::string& output_name) const { return fStates.Enabled(output_name); }

  // The protocol's events (the listeners in WaylandHeads.cpp route here).
  void handle_head(zwlr_output_head_v1* head);
  void handle_done();
  void handle_name(zwlr_output_head_v1* head, const char* name);
  void handle_enabled(zwlr_output_head_v1* head, bool enabled);
  void handle_head_finished(zwlr_output_head_v1* head);
  void handle_mode(zwlr_output_mode_v1* mode);
  void handle_mode_finished(zwlr_output_mode_v1* mode);

 private:
  zwlr_output_manager_v1* fManager;
  std::function<void()> fChanged;
  std::map<zwlr_output_head_v1*, HeadStates::Head> fHeads;  // as their events say
  std::set<zwlr_output_mode_v1*> fModes;  // the compositor makes them; we let them go
  HeadStates fStates;
};

}  // namespace platform::wayland
