#include "WaylandPointerWatch.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cmath>

#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

namespace platform::wayland {

namespace {

constexpr const char kNamespace[] = "zentavo-pointer-watch";

const zwlr_layer_surface_v1_listener kLayerListener = {
    .configure = [](void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width,
                    uint32_t height) {
      static_cast<PointerWatch*>(data)->handle_configure(layer, serial, width, height);
    },
    .closed = [](void* data, zwlr_layer_surface_v1*) { static_cast<PointerWatch*>(data)->handle_closed(); },
};

// A buffer of fully transparent pixels (all zero), width by height.
wl_buffer* ClearBuffer(wl_shm* shm, int width, int height) {
  const size_t bytes = size_t(width) * size_t(height) * 4;
  const int fd = memfd_create("zentavo-pointer-watch", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  wl_buffer* buffer = nullptr;
  if (ftruncate(fd, off_t(bytes)) == 0) {
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int32_t(bytes));
    buffer = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
  }
  close(fd);
  return buffer;
}

}  // namespace

std::unique_ptr<PointerWatch> PointerWatch::Make(Connection* connection, wl_output* output,
                                                 std::function<void()> moved) {
  if (!connection->layer_shell() || !connection->compositor() || !output) return nullptr;
  std::unique_ptr<PointerWatch> w(new PointerWatch(connection, std::move(moved)));
  w->fSurface = wl_compositor_create_surface(connection->compositor());
  w->fLayer = zwlr_layer_shell_v1_get_layer_surface(connection->layer_shell(), w->fSurface, output,
                                                    ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, kNamespace);
  zwlr_layer_surface_v1_add_listener(w->fLayer, &kLayerListener, w.get());
  // The whole output, whatever other surfaces reserve; never the keyboard.
  zwlr_layer_surface_v1_set_anchor(
      w->fLayer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                     ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
  zwlr_layer_surface_v1_set_size(w->fLayer, 0, 0);
  zwlr_layer_surface_v1_set_exclusive_zone(w->fLayer, -1);
  zwlr_layer_surface_v1_set_keyboard_interactivity(w->fLayer,
                                                   ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
  if (connection->viewporter()) w->fViewport = wp_viewporter_get_viewport(connection->viewporter(), w->fSurface);
  connection->Add(w->fSurface, w.get());
  wl_surface_commit(w->fSurface);
  connection->Flush();
  return w;
}

PointerWatch::PointerWatch(Connection* connection, std::function<void()> moved)
    : fConnection(connection), fOnMoved(std::move(moved)), fFrom(connection->pointer()) {}

PointerWatch::~PointerWatch() {
  if (fSurface) fConnection->Remove(fSurface);
  if (fViewport) wp_viewport_destroy(fViewport);
  if (fLayer) zwlr_layer_surface_v1_destroy(fLayer);
  if (fSurface) wl_surface_destroy(fSurface);
  if (fBuffer) wl_buffer_destroy(fBuffer);
  fConnection->Flush();
}

void PointerWatch::handle_configure(zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width,
                                    uint32_t height) {
  zwlr_layer_surface_v1_ack_configure(layer, serial);
  if (width == 0 || height == 0) return;
  // One pixel stretched over the output where the compositor can, else
  // a buffer as large as the output (in its units, at buffer scale 1).
  const int bw = fViewport ? 1 : int(width), bh = fViewport ? 1 : int(height);
  if (!fBuffer || bw != fBufferWidth || bh != fBufferHeight) {
    if (fBuffer) wl_buffer_destroy(fBuffer);
    fBuffer = ClearBuffer(fConnection->shm(), bw, bh);
    fBufferWidth = bw;
    fBufferHeight = bh;
  }
  if (!fBuffer) return;
  if (fViewport) wp_viewport_set_destination(fViewport, int32_t(width), int32_t(height));
  wl_surface_attach(fSurface, fBuffer, 0, 0);
  wl_surface_damage_buffer(fSurface, 0, 0, bw, bh);
  wl_surface_commit(fSurface);
  fConnection->Flush();
}

void PointerWatch::Deliver(const Event& event) {
  if (event.type == EventType::MouseDown) return Moved();
  if (event.type != EventType::MouseMoved) return;
  // The first is the pointer's entering: the compositor may put it on the
  // new surface where it stood (no move of the user's), or the user moved
  // it there from where it stood.
  const bool stood = std::fabs(event.screen_where.x - fFrom.x) < 1.5f &&
                     std::fabs(event.screen_where.y - fFrom.y) < 1.5f;
  if (fEntered || !stood) Moved();
  fEntered = true;
}

void PointerWatch::Moved() {
  if (fMoved) return;
  fMoved = true;
  if (fOnMoved) fOnMoved();
}

}  // namespace platform::wayland
