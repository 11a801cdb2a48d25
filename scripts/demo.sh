#!/bin/sh
# Starts a throwaway local mail system (Dovecot on a free loopback port, with
# sample messages and more arriving every minute) and Mirla on a throwaway
# settings folder whose accounts point at it. Quitting Mirla stops the mail
# system and removes everything. Arguments go to mirla.
# With --wizard first: no accounts yet, so Mirla starts with its new-account
# wizard, and the mail system also offers POP3 and IMAP over TLS.
set -e
cd "$(dirname "$0")/.."
bin=./build/bin
work=$(mktemp -d "${TMPDIR:-/tmp}/mirla-demo.XXXXXX")
servers=""
mirla=""
cleanup() {
  if [ -n "$mirla" ]; then
    kill "$mirla" 2>/dev/null || true
    wait "$mirla" 2>/dev/null || true
  fi
  if [ -n "$servers" ]; then
    kill "$servers" 2>/dev/null || true
    wait "$servers" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
wizard=""
if [ "${1:-}" = "--wizard" ]; then
  wizard="--wizard"
  shift
fi

"$bin/mirla-demo-servers" --config-dir "$work/config" ${MIRLA_DEMO_EVERY:+--every "$MIRLA_DEMO_EVERY"} $wizard \
  >"$work/servers.out" &
servers=$!
i=0
until grep -q '^ready' "$work/servers.out" 2>/dev/null; do
  if ! kill -0 "$servers" 2>/dev/null || [ $i -ge 300 ]; then
    echo "demo: the mail system did not start" >&2
    exit 1
  fi
  i=$((i + 1))
  sleep 0.1
done
ports=$(sed -n 's/^ready //p' "$work/servers.out")
pop3=${ports%% *}
smtp=""
case "$ports" in *" "*) smtp=${ports#* } ;; esac
echo "demo: POP3 on 127.0.0.1:$pop3 (users demo/demo-pw, team/team-pw, office/office-pw); settings in $work/config"
imap=$(sed -n 's/^imap //p' "$work/servers.out")
if [ -n "$wizard" ]; then
  echo "demo: IMAP on 127.0.0.1:${imap%% *} (the same users: pick IMAP in the wizard)"
else
  echo "demo: IMAP on 127.0.0.1:${imap%% *} (the same users; the Office account watches office's inbox over IMAP)"
fi
[ "${imap#* }" = "0" ] || echo "demo: IMAP over TLS on 127.0.0.1:${imap#* } (STARTTLS on ${imap%% *})"
[ -z "$smtp" ] || echo "demo: SMTP on 127.0.0.1:$smtp (mail to demo@demo.invalid or team@demo.invalid arrives in the boxes)"
tls=$(sed -n 's/^tls //p' "$work/servers.out")
[ -z "$tls" ] || echo "demo: POP3 over TLS on 127.0.0.1:$tls (a certificate made for the demo: the wizard's connection test offers to trust it)"
echo "demo: Ctrl+Shift+M shows or hides the window; quit Mirla from its menu to end the demo"
"$bin/mirla" --config-dir "$work/config" "$@" &
mirla=$!
status=0
wait "$mirla" || status=$?
mirla=""
exit $status
