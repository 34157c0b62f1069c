# Sourced by the scripts of desktops that start their own Xwayland (headlesskwin.sh,
# headlessmutter.sh). As root, where a mount namespace can be made, the script runs again in one
# of its own with an empty /tmp/.X11-unix: the compositor's Xwayland then neither takes the
# machine's X servers for its own nor touches their sockets (KWin makes that folder anew when it
# is not as it wants it, and mutter refuses one not writable by all). Clients reach Xwayland
# through its abstract socket and the folder alike. Call with the script's own arguments.
kavelo_own_x11_sockets() {
    [ "$(id -u)" -eq 0 ] || return 0
    if [ -z "${KAVELO_X11_NAMESPACE:-}" ]; then
        unshare --mount --propagation private true 2>/dev/null || return 0
        KAVELO_X11_NAMESPACE=1 exec unshare --mount --propagation private -- "$BASH" "$0" "$@"
    fi
    unset KAVELO_X11_NAMESPACE
    mkdir -p /tmp/.X11-unix
    mount -t tmpfs -o mode=1777,size=1m kavelo-x11 /tmp/.X11-unix
}
