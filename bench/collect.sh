# Sourced by the bench scripts. The harnesses print "RESULT name value";
# collect PREFIX records each as a line "PREFIX.name value" in $raw.
collect() {
  local prefix=$1 line
  while read -r line; do
    case $line in
      RESULT\ *) set -- $line; echo "$prefix.$2 $3" >>"$raw" ;;
    esac
  done
}
