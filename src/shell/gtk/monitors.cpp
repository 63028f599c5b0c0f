/*
 * Converts GDK's logical monitor geometry by multiplying every size and position by the monitor's
 * own scale.
 */
#include "shell/gtk/monitors.h"

namespace zorv::shell::gtk {

Monitor monitor_record(GdkMonitor* monitor) {
  Monitor record;
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry, work_area;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work_area);
  // GDK may know no model; the name then keeps its default.
  if (const char* model = gdk_monitor_get_model(monitor)) record.name = model;
  // At scale 2, 1920 by 1080 becomes 3840 by 2160.
  record.size = {geometry.width * scale, geometry.height * scale};
  record.position = {geometry.x * scale, geometry.y * scale};
  record.work_area_size = {work_area.width * scale, work_area.height * scale};
  record.work_area_position = {work_area.x * scale, work_area.y * scale};
  record.scale_factor = scale;
  return record;
}

}  // namespace zorv::shell::gtk
