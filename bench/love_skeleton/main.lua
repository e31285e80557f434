-- The scene of bench_skeleton_instances in LÖVE 11.4: 200 instances of one skeleton (30 bones, 20
-- slots showing 10 regions and 10 meshes of one 64x64 page) playing "walk" on track 0 and "wave" on
-- track 1 over it, posed in Lua every frame (keys sampled, bone world transforms, attachment world
-- vertices) and drawn as one Mesh per skeleton (its vertices rewritten each frame) into a 640x360
-- canvas. The skeleton, the keys and the pose formulas are those of bench/skeleton_instances.cpp.
-- Prints the mean time per instance of posing and submitting (before waiting for the GPU) and frames
-- per second (each frame waits through a one-pixel read-back), then quits. With
-- LOVE_SKELETON_SNAPSHOT=<file>, frame 0 is also written there as a PNG.
local INSTANCES, BONES, SLOTS, FIRST_SLOT_BONE = 200, 30, 20, 10
local WARMUP, FRAMES = 3, tonumber(os.getenv("LOVE_SKELETON_FRAMES") or "60")
local FPS = 30  -- frames per second of animation time (one frame a frame, as the engine counts it)
local RAD = math.pi / 180
local PAGE = 64

local canvas, image
local boneData = {}   -- per bone: parent (index or nil), x, y, rotation, scaleX, scaleY
local slotData = {}   -- per slot: bone, r, g, b, a, and its attachment
local animations = {}
local instances = {}
local vertexMap = {}
local frame, submitTime, frameStart = 0, 0, nil

-- ------------------------------------------------------------------ the skeleton

local function timeline(kind, bone, times, values)
    return {kind = kind, bone = bone, times = times, values = values, stride = kind == "rotate" and 1 or 2}
end

local function buildSkeleton()
    for i = 0, BONES - 1 do
        if i == 0 then
            boneData[1] = {x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1}
        else
            boneData[i + 1] = {parent = math.floor((i - 1) / 2) + 1, x = 10, y = (i % 2 == 1) and 3 or -3,
                               rotation = (i * 37) % 90 - 45, scaleX = 1, scaleY = 1}
        end
    end
    -- Region "part" (0, 0, 32, 16) and "skin" (32, 0, 32, 32) on the page, as u, v, u2, v2.
    local part = {0, 0, 32 / PAGE, 16 / PAGE}
    local skin = {32 / PAGE, 0, 64 / PAGE, 32 / PAGE}
    for s = 0, SLOTS - 1 do
        local slot = {bone = FIRST_SLOT_BONE + s + 1, r = 1, g = (128 + 6 * s) / 255, b = (255 - 7 * s) / 255, a = 1}
        if s % 2 == 0 then
            -- A 16x8 region 8 along the bone: corners bottom-left, top-left, top-right, bottom-right.
            slot.points = {0, -4, 0, 4, 16, 4, 16, -4}
            slot.uvs = {part[1], part[4], part[1], part[2], part[3], part[2], part[3], part[4]}
            slot.triangles = {0, 1, 2, 2, 3, 0}
        else
            local points, uvs, triangles = {}, {}, {}
            for row = 0, 2 do
                for col = 0, 2 do
                    points[#points + 1], points[#points + 2] = col * 8, (row - 1) * 5
                    uvs[#uvs + 1] = skin[1] + col * 0.5 * (skin[3] - skin[1])
                    uvs[#uvs + 1] = skin[2] + row * 0.5 * (skin[4] - skin[2])
                end
            end
            for row = 0, 1 do
                for col = 0, 1 do
                    local v0 = row * 3 + col
                    for _, v in ipairs({v0, v0 + 1, v0 + 4, v0, v0 + 4, v0 + 3}) do triangles[#triangles + 1] = v end
                end
            end
            slot.points, slot.uvs, slot.triangles = points, uvs, triangles
        end
        slotData[s + 1] = slot
    end
    local walk = {duration = 1, timelines = {}}
    for i = 1, BONES - 1 do
        local swing = (i % 2 == 0) and 20 or -20
        walk.timelines[#walk.timelines + 1] = timeline("rotate", i + 1, {0, 0.5, 1}, {0, swing, 0})
        if i == 1 then
            walk.timelines[#walk.timelines + 1] = timeline("translate", i + 1, {0, 0.5, 1}, {0, 0, 0, -6, 0, 0})
        end
    end
    local wave = {duration = 0.8, timelines = {}}
    for i = 3, 14 do wave.timelines[#wave.timelines + 1] = timeline("rotate", i + 1, {0, 0.4, 0.8}, {0, 30, 0}) end
    for i = 20, 25 do
        wave.timelines[#wave.timelines + 1] = timeline("scale", i + 1, {0, 0.4, 0.8}, {1, 1, 1.25, 0.75, 1, 1})
    end
    animations = {walk, wave}
end

-- One instance: its bones' local and world values and its Mesh, whose vertices hold every slot's
-- points in turn (uvs and colours written once, positions each frame).
local function newInstance(k)
    local bones = {}
    for i, d in ipairs(boneData) do
        bones[i] = {x = d.x, y = d.y, rotation = d.rotation, scaleX = d.scaleX, scaleY = d.scaleY,
                    a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0}
    end
    local vertices = {}
    for _, slot in ipairs(slotData) do
        for p = 1, #slot.points, 2 do
            vertices[#vertices + 1] = {0, 0, slot.uvs[p], slot.uvs[p + 1], slot.r, slot.g, slot.b, slot.a}
        end
    end
    local mesh = love.graphics.newMesh(#vertices, "triangles", "stream")
    mesh:setVertices(vertices)
    mesh:setVertexMap(vertexMap)
    mesh:setTexture(image)
    return {bones = bones, vertices = vertices, mesh = mesh, x = 16 + (k % 20) * 32,
            y = 20 + math.floor(k / 20) * 36, angle = (k * 7) % 360, phase = k % 30}
end

-- ------------------------------------------------------------------ posing

-- The timeline's values at a time into v1, v2: linear between the keys around it, held at the last.
local function sample(t, time)
    local times, values, stride = t.times, t.values, t.stride
    local lo, hi = 1, #times
    if time >= times[hi] then lo = hi
    else
        while hi - lo > 1 do
            local mid = math.floor((lo + hi) / 2)
            if times[mid] <= time then lo = mid else hi = mid end
        end
    end
    local at = (lo - 1) * stride
    if lo == #times then return values[at + 1], values[at + stride] end
    local p = (time - times[lo]) / (times[lo + 1] - times[lo])
    local a1, a2 = values[at + 1], values[at + stride]
    return a1 + (values[at + stride + 1] - a1) * p, a2 + (values[at + 2 * stride] - a2) * p
end

local function apply(animation, bones, time)
    for _, t in ipairs(animation.timelines) do
        local bone, data = bones[t.bone], boneData[t.bone]
        local v1, v2 = sample(t, time)
        if t.kind == "rotate" then
            bone.rotation = data.rotation + v1
        elseif t.kind == "translate" then
            bone.x, bone.y = data.x + v1, data.y + v2
        else
            bone.scaleX, bone.scaleY = data.scaleX * v1, data.scaleY * v2
        end
    end
end

-- World transforms, parents first; the root turned by the instance's angle and flipped to y down.
local function worldTransforms(instance)
    local bones = instance.bones
    for i = 1, BONES do
        local bone = bones[i]
        local rotation = bone.rotation
        if i == 1 then rotation = rotation + instance.angle end
        local rx, ry = rotation * RAD, (rotation + 90) * RAD
        local la, lb = math.cos(rx) * bone.scaleX, math.cos(ry) * bone.scaleY
        local lc, ld = math.sin(rx) * bone.scaleX, math.sin(ry) * bone.scaleY
        local parentIndex = boneData[i].parent
        if parentIndex == nil then
            bone.a, bone.b, bone.c, bone.d = la, lb, -lc, -ld
            bone.worldX, bone.worldY = bone.x + instance.x, -bone.y + instance.y
        else
            local p = bones[parentIndex]
            bone.worldX = p.a * bone.x + p.b * bone.y + p.worldX
            bone.worldY = p.c * bone.x + p.d * bone.y + p.worldY
            bone.a, bone.b = p.a * la + p.b * lc, p.a * lb + p.b * ld
            bone.c, bone.d = p.c * la + p.d * lc, p.c * lb + p.d * ld
        end
    end
end

local function pose(instance, n)
    local time = (n + instance.phase) / FPS
    apply(animations[1], instance.bones, time % animations[1].duration)
    apply(animations[2], instance.bones, time % animations[2].duration)
    worldTransforms(instance)
    local vertices, bones, at = instance.vertices, instance.bones, 1
    for _, slot in ipairs(slotData) do
        local bone, points = bones[slot.bone], slot.points
        local a, b, c, d, wx, wy = bone.a, bone.b, bone.c, bone.d, bone.worldX, bone.worldY
        for p = 1, #points, 2 do
            local x, y, vertex = points[p], points[p + 1], vertices[at]
            vertex[1], vertex[2] = a * x + b * y + wx, c * x + d * y + wy
            at = at + 1
        end
    end
    instance.mesh:setVertices(vertices)
end

-- ------------------------------------------------------------------ the run

function love.load()
    canvas = love.graphics.newCanvas(640, 360)
    local data = love.image.newImageData(PAGE, PAGE)
    data:mapPixel(function(x, y) return x * 4 / 255, y * 4 / 255, 200 / 255, 1 end)
    image = love.graphics.newImage(data)
    buildSkeleton()
    local base = 0
    for _, slot in ipairs(slotData) do
        for _, v in ipairs(slot.triangles) do vertexMap[#vertexMap + 1] = base + v + 1 end
        base = base + #slot.points / 2
    end
    for k = 0, INSTANCES - 1 do instances[k + 1] = newInstance(k) end
end

function love.update() end

local function snapshot(path)
    local file = io.open(path, "wb")
    if file == nil then
        print("love_skeleton: no snapshot written to " .. path)
        return
    end
    file:write(canvas:newImageData():encode("png"):getString())
    file:close()
end

function love.draw()
    if frame == WARMUP then frameStart = love.timer.getTime() end
    local lg = love.graphics
    lg.setCanvas(canvas)
    lg.clear(0x40 / 255, 0x30 / 255, 0x21 / 255, 1)  -- the engine bench's clear colour
    local t0 = love.timer.getTime()
    for _, instance in ipairs(instances) do
        pose(instance, frame)
        lg.draw(instance.mesh)
    end
    lg.flushBatch()
    local t1 = love.timer.getTime()
    lg.setCanvas()
    canvas:newImageData(1, 1, 0, 0, 1, 1)  -- waits for the frame to finish
    if frame == 0 and os.getenv("LOVE_SKELETON_SNAPSHOT") then snapshot(os.getenv("LOVE_SKELETON_SNAPSHOT")) end
    if frame >= WARMUP then submitTime = submitTime + (t1 - t0) end
    frame = frame + 1
    if frame == WARMUP + FRAMES then
        local total = love.timer.getTime() - frameStart
        print(string.format("love_skeleton: %d frames of %d skeletons: %.3f us per instance, %.2f fps", FRAMES,
                            INSTANCES, submitTime / (FRAMES * INSTANCES) * 1e6, FRAMES / total))
        love.event.quit()
    end
end
