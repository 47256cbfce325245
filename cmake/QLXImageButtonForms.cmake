# qlx_add_forms(<target> FORM_FILES <form.dfm>... [BASE_DIR <dir>] [CLASSES <file>] [NO_CHECK]
#               [RESOURCES <NAME=file>...] [DEPENDS <file>...])
#
# Compiles text form descriptions into the binary stream the class library reads and embeds them,
# with any further files, as resources of <target>, an executable or a shared library. Each form
# is stored under its root object's class name ("object Form1: TMainForm" gives TMainForm), which
# is the name TForm looks up when a form of that class is created. Bitmap files that a description
# names in {file '...'} blocks are found relative to BASE_DIR (default: the description's folder)
# and rebuild the form when they change; DEPENDS adds further files to watch. RESOURCES embeds
# files as they are, for example MAINICON=app.ico for the window icon.
#
# Each description is checked as it is compiled (formc --check): its classes, properties, values
# and handlers, each mistake reported as file:line:col. The library's classes are known; the
# program's own (the form's class with its fields and methods, any class it registers) only as
# CLASSES lists them (see formc --check). NO_CHECK compiles without the check.
function(qlx_add_forms target)
    cmake_parse_arguments(PARSE_ARGV 1 QLX "NO_CHECK" "BASE_DIR;CLASSES" "FORM_FILES;RESOURCES;DEPENDS")
    if(NOT TARGET ${target})
        message(FATAL_ERROR "qlx_add_forms: '${target}' is not a target")
    endif()
    if(QLX_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "qlx_add_forms: unknown arguments: ${QLX_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT QLX_FORM_FILES AND NOT QLX_RESOURCES)
        message(FATAL_ERROR "qlx_add_forms: nothing to add to '${target}' (give FORM_FILES or RESOURCES)")
    endif()
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE" AND NOT type STREQUAL "SHARED_LIBRARY" AND NOT type STREQUAL "MODULE_LIBRARY")
        # A static library would let the linker drop the registration, which nothing names.
        message(FATAL_ERROR "qlx_add_forms: '${target}' is a ${type}; add forms to an executable or a shared library")
    endif()

    set(checkArgs)
    set(checkDeps)
    if(NOT QLX_NO_CHECK)
        set(checkArgs --check)
        if(QLX_CLASSES)
            get_filename_component(classes "${QLX_CLASSES}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
            if(NOT EXISTS "${classes}")
                message(FATAL_ERROR "qlx_add_forms: class list '${classes}' not found")
            endif()
            list(APPEND checkArgs --classes "${classes}")
            set(checkDeps "${classes}")
        endif()
    elseif(QLX_CLASSES)
        message(FATAL_ERROR "qlx_add_forms: CLASSES is for the check, which NO_CHECK turns off")
    endif()

    set(outdir ${CMAKE_CURRENT_BINARY_DIR}/qlx_forms/${target})
    set(embedArgs)
    set(embedDeps)
    set(names)
    foreach(form IN LISTS QLX_FORM_FILES)
        get_filename_component(form "${form}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        if(NOT EXISTS "${form}")
            message(FATAL_ERROR "qlx_add_forms: form description '${form}' not found")
        endif()
        # The class name decides the resource name; read it again whenever the file changes.
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${form}")
        file(STRINGS "${form}" head REGEX "^[ \t]*(object|inherited|inline)[ \t]" LIMIT_COUNT 1)
        if(NOT head MATCHES ":[ \t]*([A-Za-z_][A-Za-z0-9_]*)")
            message(FATAL_ERROR "qlx_add_forms: '${form}' does not begin with 'object Name: TClassName'")
        endif()
        set(class ${CMAKE_MATCH_1})
        string(TOUPPER "${class}" upper)
        if(upper IN_LIST names)
            message(FATAL_ERROR "qlx_add_forms: two forms of class ${class} in '${target}'")
        endif()
        list(APPEND names ${upper})

        if(QLX_BASE_DIR)
            get_filename_component(base "${QLX_BASE_DIR}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        else()
            get_filename_component(base "${form}" DIRECTORY)
        endif()
        set(files)
        file(STRINGS "${form}" refs REGEX "{file[ \t]+'[^']+'}")
        foreach(ref IN LISTS refs)
            string(REGEX MATCHALL "{file[ \t]+'[^']+'}" blocks "${ref}")
            foreach(block IN LISTS blocks)
                string(REGEX REPLACE "^{file[ \t]+'([^']+)'}$" "\\1" path "${block}")
                get_filename_component(path "${path}" ABSOLUTE BASE_DIR "${base}")
                list(APPEND files "${path}")
            endforeach()
        endforeach()

        set(bin ${outdir}/${class}.bin)
        add_custom_command(OUTPUT ${bin}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
            COMMAND QLXImageButton::formc "${form}" ${bin} --base-dir "${base}" ${checkArgs}
            DEPENDS QLXImageButton::formc "${form}" ${files} ${checkDeps} ${QLX_DEPENDS}
            COMMENT "Compiling form description ${class}"
            VERBATIM)
        list(APPEND embedArgs "${class}=${bin}")
        list(APPEND embedDeps ${bin})
    endforeach()

    foreach(resource IN LISTS QLX_RESOURCES)
        if(NOT resource MATCHES "^([A-Za-z0-9_]+)=(.+)$")
            message(FATAL_ERROR "qlx_add_forms: RESOURCES expects NAME=file, not '${resource}'")
        endif()
        set(name ${CMAKE_MATCH_1})
        get_filename_component(path "${CMAKE_MATCH_2}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        string(TOUPPER "${name}" upper)
        if(upper IN_LIST names)
            message(FATAL_ERROR "qlx_add_forms: resource ${name} given twice in '${target}'")
        endif()
        list(APPEND names ${upper})
        list(APPEND embedArgs "${name}=${path}")
        list(APPEND embedDeps "${path}")
    endforeach()

    # Each call gets its own file, so a target may call this more than once.
    get_property(count TARGET ${target} PROPERTY QLX_FORMS_CALLS)
    if(NOT count)
        set(count 0)
    endif()
    math(EXPR count "${count} + 1")
    set_property(TARGET ${target} PROPERTY QLX_FORMS_CALLS ${count})
    set(cpp ${outdir}/Resources${count}.cpp)
    add_custom_command(OUTPUT ${cpp}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
        COMMAND QLXImageButton::embed ${cpp} ${embedArgs}
        DEPENDS QLXImageButton::embed ${embedDeps}
        COMMENT "Embedding the form descriptions and resources of ${target}"
        VERBATIM)
    target_sources(${target} PRIVATE ${cpp})
endfunction()
