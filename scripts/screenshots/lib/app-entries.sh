# Sourced by the screenshot scripts: desktop entries for the test windows'
# classes in the test desktop's own data folder, naming icons of the Adwaita
# theme by path, so that the rows and the picker show application icons
# whatever icon theme the toolkit picks. A class without an entry (Scratch)
# shows the generic icon.
app_entries() {
  local apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications" theme=/usr/share/icons/Adwaita/48x48
  mkdir -p "$apps"
  local entry class icon
  for entry in Editor:legacy/accessories-text-editor Mail:legacy/mail-unread \
    Terminal:legacy/utilities-terminal Code:legacy/applications-development \
    Calendar:mimetypes/x-office-calendar Chat:legacy/user-available; do
    class=${entry%%:*} icon=$theme/${entry#*:}.png
    [ -f "$icon" ] || continue
    printf '[Desktop Entry]\nType=Application\nName=%s\nIcon=%s\n' "$class" "$icon" \
      >"$apps/${class,,}.desktop"
  done
}
