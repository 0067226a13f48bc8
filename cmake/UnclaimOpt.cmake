# Run by CPack after it built the Debian package: rebuilds the package's data archive without
# its entry for /opt, so that dpkg never counts /opt as the package's. The other entries, the
# control archive and the order of the members stay as CPack wrote them.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.deb$")
        continue()
    endif()
    set(work "${package}.unclaim")
    file(REMOVE_RECURSE "${work}")
    file(MAKE_DIRECTORY "${work}/data")
    execute_process(COMMAND ar x "${package}" WORKING_DIRECTORY "${work}" COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB data RELATIVE "${work}" "${work}/data.tar*")
    execute_process(COMMAND tar -xpf "${data}" -C data WORKING_DIRECTORY "${work}" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND tar -tf "${data}" WORKING_DIRECTORY "${work}" OUTPUT_VARIABLE entries COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" entries "${entries}")
    list(REMOVE_ITEM entries "./opt/" "")
    string(REPLACE ";" "\n" listing "${entries}")
    file(WRITE "${work}/entries" "${listing}\n")
    file(REMOVE "${work}/${data}")
    execute_process(COMMAND tar --no-recursion --owner=root --group=root -czf data.tar.gz -C data -T "${work}/entries"
                    WORKING_DIRECTORY "${work}" COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB control RELATIVE "${work}" "${work}/control.tar*")
    file(REMOVE "${package}")
    execute_process(COMMAND ar rc "${package}" debian-binary ${control} data.tar.gz WORKING_DIRECTORY "${work}"
                    COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${work}")
endforeach()
