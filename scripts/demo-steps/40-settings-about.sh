# The settings window and the About window, each opened from the tray menu as a user opens
# them: a right click on the tray icon, then the menu item from the bottom of the menu
# ("Настройки" third from the bottom, "О программе" second).

# Picks the menu item `$1` places from the bottom of the tray menu.
tray_menu_from_bottom() {
  local keys=()
  tray_icon_click 3 || return 1
  sleep 0.5
  for ((i = 0; i < $1; i++)); do keys+=(Up); done
  xdotool key "${keys[@]}" Return
}

if [ "${virtual:-0}" = 1 ]; then
  echo "40. the settings window opens from the tray menu"
  if tray_menu_from_bottom 3 && settings=$(monitor_window "Параметры"); then
    sleep 0.5
    shot 40-settings
    xdotool mousemove --window "$settings" 241 286 click 1  # "Отмена": nothing is written
  else
    echo "   the settings window did not open"
  fi
  sleep 0.5

  echo "40. the About window opens from the tray menu"
  if tray_menu_from_bottom 2 && about=$(monitor_window "О программе"); then
    sleep 0.5
    shot 40-about
    xdotool mousemove --window "$about" 302 196 click 1  # "OK"
  else
    echo "   the About window did not open"
  fi
  sleep 0.5
else
  echo "40. the settings and About windows open from the tray menu (\"Настройки\", \"О программе\")"
fi
