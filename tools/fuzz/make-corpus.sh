#!/usr/bin/env bash
# Writes the seed corpus of every fuzz target below OUTPUT (one folder per target) from small
# handwritten inputs, the shipped files and the files the build generates into the bundle
# (BUNDLE, the build's bundle folder) and its certificates (CERTS, made anew by each build; the
# rest is the same bytes on every run).
set -euo pipefail
output="$1"
bundle="$2"
certs="$3"
root="$(cd "$(dirname "$0")/../.." && pwd)"
resources="$root/qtuimodule/common/resources"
scene="$bundle/data/cvx/media/desktop/qxe_benchmarkdata/data"
dravok="$scene/dravok"

seed() { # target name text
  mkdir -p "$output/$1"
  printf '%s' "$3" >"$output/$1/$2"
}

# Inputs that stand for several files hold them in order, split by the targets' separator.
separator=$'\n<<file>>\n'
parts() { # target name file...: the files joined; "-" stands for an empty file
  mkdir -p "$output/$1"
  local target="$output/$1/$2" first=1
  shift 2
  : >"$target"
  for file in "$@"; do
    [ "$first" = 1 ] || printf '%s' "$separator" >>"$target"
    first=0
    [ "$file" = - ] || cat "$file" >>"$target"
  done
}

le32() { # the number as four little-endian bytes
  printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $(($1 >> 8 & 255)))"
  printf "\\$(printf %03o $(($1 >> 16 & 255)))\\$(printf %03o $(($1 >> 24 & 255)))"
}
zeros() { head -c "$1" /dev/zero; }

rm -rf "$output"
mkdir -p "$output"

seed json object '{"a": [1, 2.5e3, -0, true, false, null], "b": {"c": "\u00e4\n\"x\""}}'
seed json deep '[[[[[[[[[[{"k": [[[]]]}]]]]]]]]]]'
seed json numbers '[0, -1, 1e308, 1e-308, 123456789012345678901234567890, 0.1]'
seed json text '"plain text with \t tab and \ud83d\ude00 pair"'
for file in "$resources"/tests/*.json; do
  cp "$file" "$output/json/"
done

mkdir -p "$output/descriptor" "$output/test_list" "$output/test_results"
cp "$resources"/tests/*.json "$output/descriptor/"
cp "$resources/test_list.json" "$output/test_list/"
seed descriptor minimal '{"version": 1, "test_id": "t", "factory_method": "t", "env": {"width": 64, "height": 32, "graphics": {"versions": [{"type": "GL", "major": 4, "minor": 5}]}}, "raw_config": {"itercount": 2}}'
seed test_list minimal '[{"test_id": "t", "version": 1, "subresults": [0, 1], "minimum_api": [[{"type": "GL", "major": 2}]]}]'
seed test_results compute '[{"test_id": "t", "result_id": "r", "status": 0, "score": 12.5, "unit": "frames/sec", "compute_result": {"configuration": "cpu", "iterations": 3}}]'
seed test_results gfx '[{"test_id": "g", "status": 3, "score": -1, "gfx_result": {"frame_count": 10, "fps": 59.9, "surface_width": 640}}, {"status": 99}]'

seed key_store flat '{"computer/0/name": "box", "memory/size": 17179869184, "os/64bit": true, "gpu/0/clock": 1.5e3}'
seed key_store nested '{"a": {"b": 1}, "c": [1, 2], "d": null}'

seed manifest stream '{"version": 4, "compression": "gzip", "stream": "stream.bin", "last_update": "abc", "files": {"required": [{"path": "a/b.txt", "size": 6, "md5": "b1946ac92492d2347c6235b4d2611184"}, {"path": "c.bin", "size": 8000, "zsize": 58, "md5": "c94ff9a155184bd36192c0214b251b5c"}]}}'
seed manifest per_file '{"version": 3, "base_url": "content/", "last_update": "x", "files": {"required": [{"path": "x/y/z", "size": 0, "md5": "d41d8cd98f00b204e9800998ecf8427e"}]}}'

mkdir -p "$output/stream"
{ printf 'hello\n'; printf 'corvane %.0s' $(seq 1 1000) | gzip -n -9; } >"$output/stream/matching"
seed stream short 'hello'

# The start of the bundle's video: its headers and first frames.
mkdir -p "$output/video"
head -c 65536 "$bundle/data/cvx/media/desktop/videoProc/videoProc.ogv" >"$output/video/start.ogv"
seed video text 'no video here'

mkdir -p "$output/png"
cp "$root/data/sync/data/cvx/media/desktop/diag/logo_frame.png" "$output/png/"
cp "$root/data/sync/data/cvx/media/desktop/bitcoin/bitcoin_frame.png" "$output/png/"

seed data_file lines $'first line\nsecond line\r\nthird without end'
seed data_file binary $'\x01\x02\x03\x04\x05\x06\x07\x08\xff\xff\xff\xff\xff\xff\xff\x7fbody'

seed compare_xml export '<?xml version="1.0"?>
<export><lists>
  <tests>
    <test string_id="flow" subresult_id="0" name="Flow" metric="mpixel/sec"/>
    <test string_id="mine" name="Mining" metric="mhash/sec"/>
    <test string_id="bad" subresult_id="two" name="Bad" metric="x"/>
  </tests>
  <devices>
    <device name="Kestrel K50" os="A" gpu="B" architecture="C" image="/devices/k50.png">
      <result test="flow" subresult_id="0" value="40.5" fps="132"/>
      <result test="mine" value="900"/>
      <result test="ghost" subresult_id="0" value="fast" fps="1"/>
    </device>
  </devices>
</lists></export>'

seed configurations two $'pthread-0: cpu (x2)\nPortable: gpu\n'
seed configurations lines $'a\r\n\nb\r\nno end'
seed configurations bytes $'\xff\xfe\x01name\n\xc3\xa4\xe2\x82\n'

# The bundle's compare database as the comparedb tool builds it, and the same file as SQLite leaves
# it last written in WAL mode (the header's write and read versions, bytes 18 and 19, are 2).
mkdir -p "$output/compare_image"
cp "$bundle/compare/compare.sqlite" "$output/compare_image/rollback.sqlite"
cp "$bundle/compare/compare.sqlite" "$output/compare_image/wal.sqlite"
printf '\002\002' | dd of="$output/compare_image/wal.sqlite" bs=1 seek=18 conv=notrunc status=none
seed compare_image text 'SQLite format 3'

# The settings file as QSettings writes it, and as a user may edit it.
seed settings_text consent $'[General]\neula=@ByteArray(0de1c02086f3ec109d59c8ada7d28b39)\nlastSynced=2024-05-01T10:00:00\nprivacy=@ByteArray(5a1d6c0e2b7f4e9d8c3a6b5f4e3d2c1b)\n'
seed settings_text escapes $'[General]\nbytes="@ByteArray(\\0\\x1\\x1f\\x7f\\xff\\n;=,\\"\\\\ 1a)"\nnul=@String(a\\0\\x31 b)\ntext="tab\\t \\"q\\" ;, = \\xe9 \\x20ac"\nat=@@x\nspaces="  s  "\n'
seed settings_text groups $'[General]\nk=v\n\n[%General]\nnamed=x\n\n[group]\ndeeper\\still=n\nkey%20with%20space=g\n\n[gr%FCn]\nk%E9y%U20AC=e\n'
seed settings_text lists $'[General]\nlist=a, b c, "d,e", " x ", @@f, \nnone=@Invalid()\nvalues=@ByteArray(b), s, @Invalid()\n'
seed settings_text kept $'[General]\ngeometry=@Rect(1 2 30 40)\nsize=@Size(3 4)\nwhen="@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x8a\\x80\\x2\\x25\\xa5\\xc0\\x1)"\nmixed=@Point(1 2), s\n'
seed settings_text edited $'; set by hand\r\n  serverUrl = https://127.0.0.1:48443/client ; local\r\n[ general ]\r\nk="a;b" , \\x41\\101\r\n'

# Pictures: the shipped PNGs, a legacy PVR of 4 x 4 RGBA8888 with one further level, a PVR3 of
# 8 x 8 ETC1 with 4 bytes of metadata, and an ASTC of 8 x 8 texels in 4 x 4 blocks.
pictures="$output/picture-files"
mkdir -p "$pictures" "$output/image"
{ le32 52; le32 4; le32 4; le32 1; le32 $((0x100 | 18)); le32 80; le32 32; le32 0; le32 0; le32 0;
  le32 0; le32 0x21525650; le32 1; head -c 80 /dev/zero | tr '\0' 'x'; } >"$pictures/legacy.pvr"
{ le32 0x03525650; le32 0; le32 6; le32 0; le32 0; le32 0; le32 8; le32 8; le32 1; le32 1; le32 1;
  le32 1; le32 4; le32 0; printf 'etc1etc1etc1etc1etc1etc1etc1etc1'; } >"$pictures/etc1.pvr"
astc() { # width height: a header of 4 x 4 blocks, then the blocks
  le32 0x5CA1AB13 | head -c 4
  printf '\004\004\001'
  le32 "$1" | head -c 3; le32 "$2" | head -c 3; le32 1 | head -c 3
  zeros $((16 * (($1 + 3) / 4) * (($2 + 3) / 4)))
}
astc 8 8 >"$pictures/levels.astc"
astc 4 4 >"$pictures/level.astc"
cp "$root/data/sync/data/cvx/media/desktop/diag/logo_frame.png" "$pictures/logo.png"
cp "$scene"/dravok/images_ETC1/world.png "$pictures/world.png"
cp "$pictures"/* "$output/image/"
parts image_set cubes "$pictures"/world.png "$pictures"/world.png "$pictures"/world.png \
  "$pictures"/world.png "$pictures"/world.png "$pictures"/world.png \
  "$pictures"/world.png "$pictures"/world.png "$pictures"/legacy.pvr
parts image_set levels - - - - - - - - - "$pictures"/levels.astc "$pictures"/level.astc \
  "$pictures"/level.astc "$pictures"/level.astc "$pictures"/level.astc "$pictures"/level.astc \
  "$pictures"/level.astc "$pictures"/level.astc "$pictures"/level.astc "$pictures"/level.astc
rm -r "$pictures"

# Scene files from the bundle's generated scene.
mkdir -p "$output/track" "$output/mesh"
for track in xCam_control_active_index_track cam0_position_track cam0_orientation_track \
  cam0Shape_fov_track hips_orientation_track; do
  cp "$dravok/animations/$track" "$output/track/"
done
track="$dravok/animations/cam0Shape_fov_track"
for mesh in crate figure floor; do
  parts mesh "$mesh" "$dravok/meshes/$mesh.mesh" "$dravok/meshes/$mesh.mesh.lod" "$dravok/meshes/crate.mesh"
done
parts mesh without_lod "$dravok/meshes/ring.mesh"

mkdir -p "$output/light" "$output/emitter" "$output/material"
cp "$dravok"/lights/* "$output/light/"
seed light keys $'type spot\ncolor 0.5 0.25 2\nintensity 2\nintensity_track t\nfov 35.5\ncast_shadow 1\nglow 3\nlens_flare 1\nflicker 1\nunknown 7\n'"$separator"
cat "$track" >>"$output/light/keys"
cp "$dravok"/emitters/* "$output/emitter/"
for type in spark fire smoke steam; do
  seed emitter "$type" "type $type"$'\nrate 400\nrate_track t\naccelerationY -2.5\naperture_x 1.5\naperture_y 2.5\nmax_angle 30\nmax_initial_lifetime 3000\nmin_initial_lifetime 1000\nmax_initial_velocity 4\nmin_initial_velocity 2\ncolor 0.5 0.25 1\n'"$separator"
  cat "$track" >>"$output/emitter/$type"
done

for material in "$dravok"/materials/*.cfg; do
  parts material "$(basename "$material" .cfg)" "${material%.cfg}" "$material"
done
mkdir -p "$output/material-files"
printf 'color tex.png 1 1 1 1 srgb aniso\nnormal tex.png 0.5 2 0 1\nu_animation animations/t\nv_animation animations/t\narray tex\ntheora clip.ogv\nspecular tex.png\n' \
  >"$output/material-files/mat"
printf 'material_type water\nshader a.shader\ndefine "FOG"\naniso 4\nhas_emissive 1\ndisp_opacity_mode alphablend\ntwo_sided\ntransparency 0.5\nis_reflective 0.5\n' \
  >"$output/material-files/mat.cfg"
parts material textured "$output/material-files/mat" "$output/material-files/mat.cfg" "$track" \
  "$dravok/images_ETC1/world.png" - "$dravok/materials/missing_mat.cfg"
rm -r "$output/material-files"

mkdir -p "$output/scene_settings"
cp "$scene/scene_dravok.xml" "$output/scene_settings/"
seed scene_settings every_key '<?xml version="1.0"?>
<XZB_SCENE_SETTINGS>
  <datapath>scene/</datapath><primary_mesh_path>meshes_hi/</primary_mesh_path>
  <background_color>0.1 0.2 0.3</background_color><light_dir>0 -1 0.5</light_dir>
  <light_color>1 0.9 0.8</light_color><fog_density>0.02</fog_density>
  <torches_enabled>true</torches_enabled><camera_near>0.5</camera_near>
  <camera_position>7.5 2.5 -65</camera_position><animation_multiplier>1.5</animation_multiplier>
  <shadow_method>pcf</shadow_method><soft_shadow_enabled>1</soft_shadow_enabled>
  <color_texture_is_srgb>true</color_texture_is_srgb><mblur_enabled>false</mblur_enabled>
  <depth_of_field_enabled>true</depth_of_field_enabled><fps_cam_fov>75</fps_cam_fov>
  <envmap_size>128</envmap_size><shadowmap_size>1024</shadowmap_size><play_time>56000</play_time>
  <num_shadows>2</num_shadows>
</XZB_SCENE_SETTINGS>'

# Whole scene folders in the order of the scene targets' file names: the scene XML, actors.txt,
# the camera and node tracks, a mesh, a material with its .cfg, a light, an emitter, the room,
# portal, environment-map and light lists, a level-of-detail mesh, a field-of-view track and one
# more track.
identity='1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1'
lists="$output/scene-lists"
mkdir -p "$lists"
printf '<?xml version="1.0"?>\n<XZB_SCENE_SETTINGS><datapath>scene/</datapath><torches_enabled>true</torches_enabled><animation_multiplier>1</animation_multiplier></XZB_SCENE_SETTINGS>' \
  >"$lists/scene.xml"
printf '%s\n' "xActor_crate _ _" "root xActor_crate _ $identity $identity" "n root mesh m mat $identity $identity" \
  "lamp root light l" "vent root emitter e" "xActor_lamp _ light l" >"$lists/actors.txt"
printf '%s\n' "floor xRoom_01 m mat $identity" "wall xRoom_02 m mat $identity" "sky_dome xSky m mat $identity" \
  >"$lists/rooms.txt"
printf '%s\n' "hall 0 0 0" >"$lists/envmaps.txt"
printf '%s\n' "hall floor" "hall n" >"$lists/cubelinks.txt"
printf '%s\n' "hall 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18" >"$lists/cubemap_colors.txt"
printf '%s\n' "fire $identity 1 0.5 0" >"$lists/lights.txt"
# The generated scene's actors with their files named as the targets write them.
sed -e 's/ figure\.mesh skin_mat / m mat /; s/ light lamp_[a-z]* / light l /; s/ emitter steam_vent / emitter e /' \
  "$dravok/actors.txt" >"$lists/figure-actors.txt"
animations="$dravok/animations"
for name in scene raytrace_scene; do
  parts "$name" crate "$lists/scene.xml" "$lists/actors.txt" "$animations/xCam_control_active_index_track" \
    "$animations/cam0_position_track" "$animations/cam0_orientation_track" "$dravok/meshes/crate.mesh" \
    "$dravok/materials/metal" "$dravok/materials/metal.cfg" "$dravok/lights/lamp_glow" \
    "$dravok/emitters/steam_vent" "$animations/hips_position_track" "$animations/hips_orientation_track" \
    "$lists/rooms.txt" "$dravok/portals.txt" "$lists/envmaps.txt" "$lists/cubelinks.txt" \
    "$lists/cubemap_colors.txt" "$lists/lights.txt" "$dravok/meshes/crate.mesh" \
    "$animations/cam0Shape_fov_track" "$animations/cam0_focus_position_track"
  # The generated scene's own actors over a skinned mesh.
  parts "$name" figure "$scene/scene_dravok.xml" "$lists/figure-actors.txt" "$animations/xCam_control_active_index_track" \
    "$animations/cam0_position_track" "$animations/cam0_orientation_track" "$dravok/meshes/figure.mesh" \
    "$dravok/materials/skin_mat" "$dravok/materials/skin_mat.cfg" "$dravok/lights/lamp_flicker" \
    "$dravok/emitters/steam_vent"
done
rm -r "$lists"
# The scene XML names "dravok/" as the data path: that seed's files are found where the names say.
sed -i 's#<datapath>dravok/</datapath>#<datapath>scene/</datapath>#' "$output/scene/figure" "$output/raytrace_scene/figure"

# The path tracer's 25 data files, two elements each (the bounding box one).
data_sizes=(16 16 16 48 16 16 16 8 4 64 4 4 4 4 4 4 4 4 4 32 8 4 4 4 4)
data_files=()
mkdir -p "$output/data-files"
for i in "${!data_sizes[@]}"; do
  head -c $((2 * data_sizes[i])) /dev/zero | tr '\0' "\\$(printf %03o $((i + 1)))" >"$output/data-files/$i"
  data_files+=("$output/data-files/$i")
done
parts raytrace_data two_each "${data_files[@]}"
rm -r "$output/data-files"

mkdir -p "$output/cascade"
cp "$bundle/data/cvx/media/common/facedetect/haarcascade_frontalface_alt.xml" "$output/cascade/"
seed cascade small '<?xml version="1.0"?><opencv_storage><cascade type_id="opencv-haar-classifier"><size>20 20</size><stages><_><trees><_><_><feature><rects><_>3 7 14 4 -1.</_><_>3 9 14 2 2.</_></rects><tilted>0</tilted></feature><threshold>4.0141958743333817e-03</threshold><left_val>0.0337941907346249</left_val><right_val>0.8378106951713562</right_val></_></_></trees><stage_threshold>0.8226894140</stage_threshold><parent>-1</parent><next>-1</next></_></stages></cascade></opencv_storage>'

mkdir -p "$output/script"
cp "$root/data/sync/data/cvx/media/desktop/videoProc/tile_512.scene" "$output/script/"
seed script host_nodes '#setVariable $a #createNode "dummy"
#setVariable $b #createNode "dummy"
#connectNode $a $b
#setVariable $s #createNode "splineNode" [ 0.0 0.0 1.0 5.0 2.0 -1.0 3.0 3.0 ]
#setVariable $t #createNode "interpolate" 2 "float" [ 0.0 1.0 ] [ 0.0 9.0 1.0 2.0 ]
#setVariable $v #createAttribute "valueAttribute" "float"
#setVariable $w #createAttribute "vectorAttribute" 2 "float"
#setNodeAttribute $s 2 $v
#setNodeAttribute $s 0 $w
#setNodeAttribute $t 0 $v
#setNodeAttribute $s 1 #getNodeAttribute $t 1
#setAttributeValue $v 0.5
#setAttributeValue $w [ 1.0 2.0 ]
#getAttributeValue $v
#setVariable $m #createNode "attributeOperationNode" "multiple" 1 "int"'
seed script control '#setVariable $n 3
#setVariable $f { #setVariable $n #compare $n - 1 #if #compare $n > 0 { #call $f } { } }
#call $f
#if #compare 1 < 2.0 { #setVariable $x "yes" } { #setVariable $x [ 1 [ 2 3 ] ] }
#compare 7 / 2
#compare 1.5 * -4
#compare "a" == "a"'

# The login library's remembered login.
token=0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef
seed login_token remembered '{"user":"ada","token":"'"$token"'"}'
seed login_token no_token '{"user":"ada"}'
seed login_token escaped '{"user":"\u00e4da \"x\"","token":"t\u0000k\ud83d\ude80","more":[1,{"a":null}]}'

# The server's accounts file as it writes one, and one with members of its own and escapes.
hash=8d969eef6ecad3c29a3a629280e686cf0c3f5d5a86aff3ca12020c923adc6c92
seed accounts written '{
 "accounts" : [
  {
   "email" : "ada@example.org",
   "hash" : "'"$hash"'",
   "iterations" : 100000,
   "salt" : "0123456789abcdef0123456789abcdef",
   "user" : "ada"
  }
 ],
 "sessions" : [
  {
   "token_sha256" : "'"$hash"'",
   "user" : "ada"
  }
 ]
}
'
seed accounts own_members '{"note": [1, -2.5e3, {"a": null, "b": [true, false]}], "accounts": [{"user": "b\u00f6b \ud83d\ude80", "email": "b@example.org", "salt": "s", "iterations": 1, "hash": "h", "extra": {"x": "y"}}], "sessions": [{"user": "b\u00f6b", "token_sha256": "t"}]}'
seed accounts empty '{"accounts": [], "sessions": []}'

# The server's certificate, its key and the login library's bundle, from the build's certificates.
parts certificates server "$certs/server.pem" "$certs/server.key" "$certs/ca.pem"
cat "$certs/ca.pem" "$certs/test/foreign-ca.pem" >"$output/two-authorities.pem"
parts certificates foreign "$certs/test/foreign.pem" "$certs/test/foreign.key" "$output/two-authorities.pem"
rm "$output/two-authorities.pem"
parts certificates mismatched "$certs/server.pem" "$certs/test/foreign.key" -
seed certificates text 'not a certificate'
