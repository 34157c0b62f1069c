# Sourced by the desktop scripts: writes to the file $2 the configuration of a private session
# bus listening on the socket $1, which knows no services, so that nothing is started on demand:
# what the compositor or the test asks of a service that is not there fails at once, and nothing
# started outlives the test.
kavelo_private_bus_config() {
    cat >"$2" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
}
